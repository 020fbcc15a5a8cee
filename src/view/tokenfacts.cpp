/*
 * Fills a CurrentToken from one round of library queries on its reader. Each failing query gives
 * its field a fixed failure value and does not stop the rest. readTokenFacts drives the round, and
 * the helpers each read a single fact.
 */
#include "tokenfacts.h"

#include "base/utf8cut.h"
#include "token/tokenbinding.h"
#include "view/currenttoken.h"
#include "view/pageset.h"

#include <array>
#include <cstring>

namespace pylon {
namespace {

template <std::size_t N>
QString bufferText(const std::array<char, N>& buffer) {
    // strnlen stops at N, so a buffer without a NUL is never read past its end.
    return QString::fromUtf8(buffer.data(), static_cast<qsizetype>(strnlen(buffer.data(), N)));
}

}  // namespace

bool readTokenLabel(const TokenBinding& api, const QByteArray& reader, QString& label) {
    std::array<char, CurrentToken::kLabelBytes> buffer{};
    // length goes in as the buffer's capacity.
    uint32_t length = CurrentToken::kLabelBytes;
    if (api.QC_ReadLabel(0, reader.constData(), buffer.data(), &length) != PY_OK) {
        return false;
    }
    buffer.back() = '\0';
    label = bufferText(buffer);
    return true;
}

int32_t readUserPinRetries(const TokenBinding& api, const QByteArray& reader) {
    int32_t retries = 0;
    return api.QC_GetUserPinRetryNum(0, reader.constData(), &retries) == PY_OK ? retries : 0;
}

QByteArray readerArgument(const CurrentToken& token) {
    return utf8Fit(token.ReaderName, CurrentToken::kReaderNameBytes);
}

DefaultPinOutcome readTokenFacts(const TokenBinding& api, CurrentToken& token) {
    // reader must outlive name, which points into its bytes for every query below.
    const QByteArray reader = readerArgument(token);
    const char* name = reader.constData();
    // Saved before AppFlags is overwritten, so the previous token's flags survive this read.
    token.PrevAppFlags = token.AppFlags;

    uint32_t flags = 0;
    token.AppFlags =
        api.QC_GetHWApp(0, name, &flags) == PY_OK ? flags : CurrentToken::kFlagsUnknown;

    DefaultPinOutcome pin = DefaultPinOutcome::NotTried;
    // A token without a label must not show the previous token's.
    token.Label.clear();
    if (hasUserApp(token.AppFlags)) {
        if (!readTokenLabel(api, reader, token.Label)) {
            // A failed label read marks the flags unknown, yet the default PIN is still tried.
            token.AppFlags = CurrentToken::kFlagsUnknown;
        }
        pin = tryDefaultUserPin(api, reader);
    }

    std::array<char, CurrentToken::kSerialBytes> serial{};
    if (api.QC_GetSerial(0, name, serial.data()) == PY_OK) {
        serial.back() = '\0';
        token.SerialNumber = bufferText(serial);
    } else {
        token.SerialNumber.clear();
    }
    token.UserPinRetries = readUserPinRetries(api, reader);
    uint32_t size = 0;
    token.FreeSize = api.QC_GetFreeSize(0, name, &size) == PY_OK ? size : 0;
    size = 0;
    token.TotalSize = api.QC_GetTotalSize(0, name, &size) == PY_OK ? size : 0;
    int32_t type = 0;
    token.DeviceType =
        api.QC_GetDevType(0, name, &type) == PY_OK ? type : CurrentToken::kTypeUnknown;
    // A free size above the total, e.g. 5000 free of 4000, zeroes the total while the free size is
    // kept.
    if (token.FreeSize > token.TotalSize) {
        token.TotalSize = 0;
    }
    return pin;
}

}  // namespace pylon
