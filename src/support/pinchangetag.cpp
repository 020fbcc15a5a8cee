/*
 * Reads and writes the first byte of the token's flag file through the command library; the three
 * zero arguments select that file.
 */
#include "pinchangetag.h"

#include "token/tokenbinding.h"

namespace pylon {

uint32_t readPinChangeTagOutcome(const TokenBinding& api, const QByteArray& reader) {
    uint8_t buffer[PYLON_FLAGFILE_LEN] = {};
    uint32_t length = sizeof buffer;
    uint8_t status = 0;
    const PYRESULT read = api.QC_ReadFile(0, reader.constData(), 0, 0, 0, buffer, &length, &status);
    // A failed read returns the library's result. Otherwise it returns buffer[0], which stays 0
    // when the read wrote nothing, because the buffer starts zeroed.
    return read != PY_OK ? read : buffer[0];
}

uint32_t writePinChangeTag(const TokenBinding& api, const QByteArray& reader) {
    const uint8_t changed = 1;
    uint8_t status = 0;
    return api.QC_WriteFile(0, reader.constData(), 0, 0, 0, &changed, 1, &status);
}

}  // namespace pylon
