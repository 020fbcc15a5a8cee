#pragma once

#include "token/tokenapi.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class TokenBinding;

namespace pylon {

// One used slot of the container directory that QC_ReadCSPCtrl fills.
struct ContainerSlot {
    int index = 0;          // 0..2
    uint32_t keyPairs = 0;  // bit 0 exchange key pair, bit 1 signature key pair
    bool exchangeCert = false;
    bool signatureCert = false;
    QByteArray name;  // without its terminator
};

// The used slots of a directory block, in slot order. Only the block's own
// bytes are read: a short block yields the slots that fit, and a name without
// a terminator ends at its slot's end.
std::vector<ContainerSlot> parseContainerDirectory(const uint8_t* block, std::size_t size);

// Reads the directory of the token in reader; nullopt when the library fails
// or the block cannot be allocated.
std::optional<std::vector<ContainerSlot>> readContainerDirectory(const TokenBinding& api,
                                                                 const QByteArray& reader);

enum class CertRead { Ok, NoMemory, Failed };

// Reads one certificate (keySpec 1 exchange, 2 signature) into der, at most
// PYLON_CERT_MAX bytes.
CertRead readCertificate(const TokenBinding& api, const QByteArray& reader,
                         const QByteArray& container, uint32_t keySpec, QByteArray& der);

}  // namespace pylon
