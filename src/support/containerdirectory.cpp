/*
 * Turns the container directory block that QC_ReadCSPCtrl fills into a list of used slots, and
 * reads single certificates from the token. readContainerDirectory allocates a zeroed block of
 * PYLON_DIR_SIZE bytes and lets the library fill it. It then hands the whole block to
 * parseContainerDirectory, which reads each slot's words with le32 and stays within the size it is
 * given. readCertificate follows the same pattern of allocate, call and clamp for one DER
 * certificate, and an allocation failure is returned as a result instead of thrown.
 */
#include "containerdirectory.h"

#include "token/tokenbinding.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pylon {
namespace {

// Assembles four bytes least significant first, so the bytes 01 00 00 00 give 1 on any host byte
// order.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

std::vector<ContainerSlot> parseContainerDirectory(const uint8_t* block, std::size_t size) {
    std::vector<ContainerSlot> used;
    if (!block) {
        return used;
    }
    for (std::size_t i = 0; i < PYLON_DIR_SLOTS; ++i) {
        const std::size_t start = PYLON_DIR_FIRST_SLOT + i * PYLON_DIR_SLOT_SIZE;
        // A slot whose name offset lies past the block ends the walk, because later slots start
        // further on. With size 100, slot 0 starts at 28 and needs 44 <= 100, while slot 1 starts
        // at 262264 and stops the loop.
        if (start + PYLON_DIR_NAME_OFFSET > size) {
            break;
        }
        const uint8_t* slot = block + start;
        // The word at 12 marks the slot in use; a zero word skips the slot before any other field
        // is read.
        if (le32(slot + 12) == 0) {
            continue;
        }
        // The name's room is the rest of the slot, cut short by the block end, so memchr never
        // looks past either; a whole slot gives 262236 - 16 = 262220 bytes.
        const std::size_t end = std::min(size, start + PYLON_DIR_SLOT_SIZE);
        const auto* name = reinterpret_cast<const char*>(slot + PYLON_DIR_NAME_OFFSET);
        const std::size_t room = end - start - PYLON_DIR_NAME_OFFSET;
        const void* nul = std::memchr(name, 0, room);
        // Without a terminator the whole room becomes the name.
        const std::size_t length =
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : room;

        ContainerSlot entry;
        entry.index = static_cast<int>(i);
        entry.keyPairs = le32(slot);
        entry.exchangeCert = le32(slot + 4) != 0;
        entry.signatureCert = le32(slot + 8) != 0;
        entry.name = QByteArray(name, static_cast<qsizetype>(length));
        used.push_back(std::move(entry));
    }
    return used;
}

std::optional<std::vector<ContainerSlot>> readContainerDirectory(const TokenBinding& api,
                                                                 const QByteArray& reader) {
    std::vector<uint8_t> block;
    try {
        block.assign(PYLON_DIR_SIZE, 0);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    uint32_t size = PYLON_DIR_SIZE;
    // Any result other than PY_OK discards the block entirely, even if the library wrote part of
    // it.
    if (api.QC_ReadCSPCtrl(0, reader.constData(), block.data(), &size) != PY_OK) {
        return std::nullopt;
    }
    // The library's size out is not trusted beyond our own block.
    return parseContainerDirectory(block.data(), block.size());
}

CertRead readCertificate(const TokenBinding& api, const QByteArray& reader,
                         const QByteArray& container, uint32_t keySpec, QByteArray& der) {
    der.clear();
    std::vector<uint8_t> buffer;
    try {
        buffer.assign(PYLON_CERT_MAX, 0);
    } catch (const std::bad_alloc&) {
        return CertRead::NoMemory;
    }
    uint32_t length = PYLON_CERT_MAX;
    if (api.QC_ReadCert(0, reader.constData(), container.constData(), keySpec, buffer.data(),
                        &length) != PY_OK) {
        return CertRead::Failed;
    }
    // The reported length is clamped to the buffer size, so the copy below never reads past the
    // buffer, even if the library reports more.
    length = std::min<uint32_t>(length, PYLON_CERT_MAX);
    der = QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(length));
    return CertRead::Ok;
}

}  // namespace pylon
