// Containers and certificates: the container directory block and the
// certificates by container and key use (exchange or signature).

#include "configaccess.h"
#include "containers.h"
#include "textcopy.h"

#include <cstring>

using namespace pylonp11;

namespace {

// Writes the value little-endian, byte i holding bits 8i to 8i+7, so 0x01020304 is stored as 04 03
// 02 01.
void putLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Opens a read-only session on reader and passes the container list to work. The session closes
// when this returns, and any exception becomes PY_ERR_STORAGE, since the callers are C entry
// points.
template <class Work>
PYRESULT withContainers(const char* reader, Work&& work) noexcept {
    try {
        Session session;
        if (const PYRESULT r = session.open(reader, false); r != PY_OK) {
            return r;
        }
        return work(readContainers(session));
    } catch (...) {
        return PY_ERR_STORAGE;
    }
}

}  // namespace

extern "C" {

PYLON_EXPORT PYRESULT QC_GetContainerNum(PYHANDLE, const char* reader, uint32_t* count) {
    if (!count) {
        return PY_ERR_BAD_ARGUMENT;
    }
    return withContainers(reader, [&](const std::vector<Container>& list) {
        *count = static_cast<uint32_t>(list.size());
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT QC_ReadCSPCtrl(PYHANDLE, const char* reader, uint8_t* block, uint32_t* size) {
    if (!block || !size) {
        return PY_ERR_BAD_ARGUMENT;
    }
    return withContainers(reader, [&](const std::vector<Container>& list) -> PYRESULT {
        // On PY_ERR_BUFFER_SMALL the caller finds the needed size in *size.
        if (*size < PYLON_DIR_SIZE) {
            *size = PYLON_DIR_SIZE;
            return PY_ERR_BUFFER_SMALL;
        }
        // Zeroing first leaves every slot past the last container all zero.
        std::memset(block, 0, PYLON_DIR_SIZE);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Container& c = list[i];
            // readContainers returns at most PYLON_DIR_SLOTS entries, which bounds i.
            std::uint8_t* slot = block + PYLON_DIR_FIRST_SLOT + i * PYLON_DIR_SLOT_SIZE;
            // Each slot holds the key-pair bits, a 1 or 0 for each of the two certificates, and a
            // fixed 1, followed by the name at PYLON_DIR_NAME_OFFSET.
            putLe32(slot + 0, c.keyPairs);
            putLe32(slot + 4, c.exchangeCert.isEmpty() ? 0 : 1);
            putLe32(slot + 8, c.signatureCert.isEmpty() ? 0 : 1);
            putLe32(slot + 12, 1);
            pylonbackend::copyText(c.name.toUtf8(),
                                   reinterpret_cast<char*>(slot + PYLON_DIR_NAME_OFFSET),
                                   PYLON_DIR_NAME_MAX);
        }
        *size = PYLON_DIR_SIZE;
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT QC_ReadCert(PYHANDLE, const char* reader, const char* container,
                                  uint32_t keySpec, uint8_t* buffer, uint32_t* length) {
    if (!container || !length ||
        (keySpec != PYLON_KEYSPEC_EXCHANGE && keySpec != PYLON_KEYSPEC_SIGNATURE)) {
        return PY_ERR_BAD_ARGUMENT;
    }
    return withContainers(reader, [&](const std::vector<Container>& list) -> PYRESULT {
        const Container* c = containerNamed(list, QString::fromUtf8(container));
        // A missing container and an empty certificate both end in PY_ERR_NOT_FOUND.
        const QByteArray* der = !c                                  ? nullptr
                                : keySpec == PYLON_KEYSPEC_EXCHANGE ? &c->exchangeCert
                                                                    : &c->signatureCert;
        if (!der || der->isEmpty()) {
            return PY_ERR_NOT_FOUND;
        }
        const auto bytes = static_cast<uint32_t>(der->size());
        // A null buffer is a size query that sets only *length. A 900-byte certificate with
        // *length 512 gives PY_ERR_BUFFER_SMALL and sets *length to 900.
        if (buffer && *length < bytes) {
            *length = bytes;
            return PY_ERR_BUFFER_SMALL;
        }
        if (buffer) {
            std::memcpy(buffer, der->constData(), bytes);
        }
        *length = bytes;
        return PY_OK;
    });
}

}  // extern "C"

PYLON_CHECK_ABI(QC_GetContainerNum);
PYLON_CHECK_ABI(QC_ReadCSPCtrl);
PYLON_CHECK_ABI(QC_ReadCert);
