#pragma once

#include <QString>

#include <cstdint>

// The token chosen in the device view, with the value each field takes when
// its query fails. Written on the GUI thread only: the device callbacks hand
// reader names over by posted events.
struct CurrentToken {
    static constexpr uint32_t kFlagsUnknown = 0x40000000u;  // query or label read failed
    static constexpr uint32_t kFlagsContactFirst = 0x80000000u;
    static constexpr uint32_t kCertApp = 1u;  // holds the certificate application
    static constexpr uint32_t kUserApp = 5u;  // any of these: label and user PIN
    static constexpr int kReaderNameBytes = 64;
    static constexpr int kLabelBytes = 34;
    static constexpr int kSerialBytes = 17;
    static constexpr int32_t kTypeUnknown = 4;

    QString ReaderName;  // at most 63 bytes of UTF-8
    uint32_t AppFlags = 0;
    uint32_t PrevAppFlags = 0;
    QString Label;
    QString SerialNumber;
    int32_t DeviceType = 0;
    int32_t UserPinRetries = 0;
    uint32_t TotalSize = 0;
    uint32_t FreeSize = 0;
    int32_t DeviceCount = 0;
    int32_t ActivePageIndex = 0;
};

// Texts the view keeps for the device page's label row (128-byte copies).
struct KeptTexts {
    QString ContactFirstText;
    QString OtherAppText;
    QString RefreshText;
};
