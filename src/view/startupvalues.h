#pragma once

#include <QString>

#include <cstdint>

class TokenBinding;

// Texts and limits fetched once at start-up and only read afterwards.
struct StartupValues {
    QString WindowTitle;  // 64-byte buffer in the library's terms
    QString DeviceName;
    QString PopupTitle;
    int32_t MinPinLength = 0;
    int32_t MaxPinLength = 0;

    static QString fetchWindowTitle(const TokenBinding& api);
    // DeviceName, PopupTitle and the PIN limits (the title is fetched first,
    // before the single-instance check).
    void fetchRest(const TokenBinding& api);
};
