#include "cardidentifier.h"

#include "token/tokenbinding.h"

#include <array>
#include <cstring>

namespace pylon {

QByteArray readCardIdentifier(const TokenBinding& api, const QByteArray& reader) {
    if (reader.isEmpty() || !api.hasUsableToken(reader)) {
        return {};
    }
    PYHANDLE handle = 0;
    if (api.QLConnectDev(reader.constData(), &handle) != PY_OK) {
        return {};
    }
    std::array<uint8_t, PYLON_CID_LEN> buffer{};
    if (api.QLBeginTransaction(handle) == PY_OK) {
        // The real size goes in, so the library cannot write past the buffer;
        // its result is not needed: a failed read leaves the buffer zeroed.
        uint32_t length = PYLON_CID_LEN;
        api.HWReadCID(handle, buffer.data(), &length);
        api.QLEndTransaction(handle);
    }
    api.QLDisconnectDev(handle);
    const auto* text = reinterpret_cast<const char*>(buffer.data());
    return QByteArray(text, static_cast<qsizetype>(strnlen(text, buffer.size())));
}

}  // namespace pylon
