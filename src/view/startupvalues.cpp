/*
 * Fetches the start-up texts and PIN limits from the library into StartupValues, each text through
 * a zeroed fixed-size buffer.
 */
#include "startupvalues.h"

#include "token/tokenbinding.h"

namespace {

template <typename Query>
QString fetchTitle(Query query) {
    char text[PYLON_TITLE_LEN] = {};
    query(text);
    // Forcing the last byte to NUL bounds the conversion even when the query fills the whole
    // buffer.
    text[PYLON_TITLE_LEN - 1] = '\0';
    return QString::fromUtf8(text);
}

}  // namespace

QString StartupValues::fetchWindowTitle(const TokenBinding& api) {
    return fetchTitle([&api](char* t) { api.QRGetUserTitle(t); });
}

void StartupValues::fetchRest(const TokenBinding& api) {
    DeviceName = fetchTitle([&api](char* t) { api.QRGetHWName(t); });
    PopupTitle = fetchTitle([&api](char* t) { api.QRGetMsnTitle(t); });
    api.QRGetPinLen(&MinPinLength, &MaxPinLength);
}
