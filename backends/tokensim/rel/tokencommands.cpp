// Token commands of the command library: facts, PIN, label, certificates,
// container directory and the PIN-change flag file.

#include "config.h"
#include "filebytes.h"
#include "pinhash.h"
#include "relcommon.h"

#include <algorithm>
#include <cstring>

using namespace tokensim;

namespace {

// Larger files are refused: the flag file is a few hundred bytes on a real token.
constexpr std::uint32_t MaxTokenFile = 4096;

// Shared body of the single-value getters. A null out is refused before the token is looked up,
// and fact picks one field of the reader's token. guardCall handles faults, logging and
// exceptions.
template <class T>
PYRESULT readFact(const char* entry, const char* reader, T* out, T (*fact)(const Token&)) {
    return guardCall(entry, reader, [&](Store& store) -> PYRESULT {
        if (!out) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return withToken(store, reader, [&](const Token& token) {
            *out = fact(token);
            return PY_OK;
        });
    });
}

// Accepts a non-empty label of at most PYLON_LABEL_MAX bytes (bytes, not characters) that survives
// a UTF-8 round trip unchanged. Invalid UTF-8 is altered by the decoder, so it is refused.
bool validLabel(const char* label) {
    if (!label || !*label) {
        return false;
    }
    const QByteArray bytes(label);
    return bytes.size() <= PYLON_LABEL_MAX && QString::fromUtf8(bytes).toUtf8() == bytes;
}

// Adds the reader only while PIN caching is on, and only once: a reader already in cachedPins is
// not appended again.
void notePinCached(Store& store, const char* reader) {
    store.updateCache([&](CacheState& cache) {
        const QString name = readerName(reader);
        if (cache.pinCache && std::find(cache.cachedPins.begin(), cache.cachedPins.end(), name) ==
                                  cache.cachedPins.end()) {
            cache.cachedPins.push_back(name);
        }
    });
}

// Writes value little-endian, so 0x01020304 becomes the bytes 04 03 02 01.
void putLe32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The flag-file commands accept only all-zero a, b and c; any other selector is a bad argument.
bool flagFileArgs(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    return a == 0 && b == 0 && c == 0;
}

// Mirrors the result into the optional status byte: 0x00 for PY_OK and 0xFF for any error code.
void setStatus(std::uint8_t* status, PYRESULT result) {
    if (status) {
        *status = result == PY_OK ? 0x00 : 0xFF;
    }
}

// Common body of both verify entry points, each logged under its own name. editToken hands tryPin
// the dirty flag so the PIN record can be written back. The PIN is noted as cached only after
// editToken returns PY_OK.
PYRESULT verifyUserPin(const char* entry, const char* reader, const char* pin,
                       std::uint8_t* attemptsLeft) {
    return guardCall(entry, reader, [&](Store& store) -> PYRESULT {
        if (!pin) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const PYRESULT result = editToken(store, reader, [&](Token& token, bool* dirty) {
            return tryPin(token.userPin, QByteArray(pin), attemptsLeft, dirty);
        });
        if (result == PY_OK) {
            notePinCached(store, reader);
        }
        return result;
    });
}

}  // namespace

extern "C" {

PYLON_EXPORT PYRESULT QC_GetHWApp(PYHANDLE, const char* reader, uint32_t* flags) {
    return readFact<uint32_t>("QC_GetHWApp", reader, flags,
                              [](const Token& t) { return t.appFlags; });
}

// model is held as int and reported as a signed 32-bit device type.
PYLON_EXPORT PYRESULT QC_GetDevType(PYHANDLE, const char* reader, int32_t* type) {
    return readFact<int32_t>("QC_GetDevType", reader, type,
                             [](const Token& t) { return static_cast<int32_t>(t.model); });
}

PYLON_EXPORT PYRESULT QC_GetTotalSize(PYHANDLE, const char* reader, uint32_t* size) {
    return readFact<uint32_t>("QC_GetTotalSize", reader, size,
                              [](const Token& t) { return t.totalSize; });
}

PYLON_EXPORT PYRESULT QC_GetFreeSize(PYHANDLE, const char* reader, uint32_t* size) {
    return readFact<uint32_t>("QC_GetFreeSize", reader, size,
                              [](const Token& t) { return t.freeSize; });
}

// Reports the attempts left, not the maximum; 0 means the PIN is locked.
PYLON_EXPORT PYRESULT QC_GetUserPinRetryNum(PYHANDLE, const char* reader, int32_t* count) {
    return readFact<int32_t>("QC_GetUserPinRetryNum", reader, count, [](const Token& t) {
        return static_cast<int32_t>(t.userPin.retries);
    });
}

PYLON_EXPORT PYRESULT QC_GetContainerNum(PYHANDLE, const char* reader, uint32_t* count) {
    return readFact<uint32_t>("QC_GetContainerNum", reader, count, [](const Token& t) {
        return static_cast<uint32_t>(t.containers.size());
    });
}

// length is in/out: on entry it is the buffer size, which must hold the UTF-8 label plus a
// terminator. For the label "abc", a length below 4 returns PY_ERR_BUFFER_SMALL with length set to
// 4. Success copies 4 bytes and sets length to 3.
PYLON_EXPORT PYRESULT QC_ReadLabel(PYHANDLE, const char* reader, char* label, uint32_t* length) {
    return guardCall("QC_ReadLabel", reader, [&](Store& store) -> PYRESULT {
        if (!label || !length) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return withToken(store, reader, [&](const Token& token) {
            const QByteArray bytes = token.label.toUtf8();
            if (*length < static_cast<uint32_t>(bytes.size()) + 1) {
                *length = static_cast<uint32_t>(bytes.size()) + 1;
                return PY_ERR_BUFFER_SMALL;
            }
            // QByteArray data is null-terminated, so copying size()+1 bytes brings the terminator
            // along.
            std::memcpy(label, bytes.constData(), bytes.size() + 1);
            *length = static_cast<uint32_t>(bytes.size());
            return PY_OK;
        });
    });
}

PYLON_EXPORT PYRESULT QC_WriteLabel(PYHANDLE, const char* reader, const char* pin,
                                    const char* label, uint8_t* attemptsLeft) {
    return guardCall("QC_WriteLabel", reader, [&](Store& store) -> PYRESULT {
        // A bad label is refused before the PIN is tried, so it costs no attempt.
        if (!pin || !validLabel(label)) {
            return PY_ERR_BAD_ARGUMENT;
        }
        // The label changes only once the PIN verifies. tryPin also gets dirty, so what it changes
        // in the PIN record can be stored even when the label is not.
        return editToken(store, reader, [&](Token& token, bool* dirty) {
            const PYRESULT result = tryPin(token.userPin, QByteArray(pin), attemptsLeft, dirty);
            if (result == PY_OK) {
                token.label = QString::fromUtf8(label);
                *dirty = true;
            }
            return result;
        });
    });
}

// The caller's buffer has no size argument, so copyText is bounded by PYLON_SERIAL_LEN and the
// buffer must be at least that large.
PYLON_EXPORT PYRESULT QC_GetSerial(PYHANDLE, const char* reader, char* serial) {
    return guardCall("QC_GetSerial", reader, [&](Store& store) -> PYRESULT {
        if (!serial) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return withToken(store, reader, [&](const Token& token) {
            copyText(token.serial.toUtf8(), serial, PYLON_SERIAL_LEN);
            return PY_OK;
        });
    });
}

PYLON_EXPORT PYRESULT QC_VerifyUserPin(PYHANDLE, const char* reader, const char* pin,
                                       uint8_t* attemptsLeft) {
    return verifyUserPin("QC_VerifyUserPin", reader, pin, attemptsLeft);
}

// The trailing argument is ignored; this behaves like QC_VerifyUserPin but logs under its own
// name.
PYLON_EXPORT PYRESULT QC_VerifyUserPinEx(PYHANDLE, const char* reader, const char* pin,
                                         uint8_t* attemptsLeft, uint32_t) {
    return verifyUserPin("QC_VerifyUserPinEx", reader, pin, attemptsLeft);
}

PYLON_EXPORT PYRESULT QC_ChangeUserPin(PYHANDLE, const char* reader, const char* oldPin,
                                       const char* newPin, uint8_t* attemptsLeft) {
    return guardCall("QC_ChangeUserPin", reader, [&](Store& store) -> PYRESULT {
        if (!oldPin || !newPin) {
            return PY_ERR_BAD_ARGUMENT;
        }
        // The new PIN's length is checked first: a refused request costs no attempt.
        const auto length = static_cast<int>(std::strlen(newPin));
        // The bounds come from the config keys MinPinLength and MaxPinLength, default 6 and 16
        // inclusive, counted in bytes by strlen. A 5-byte PIN is refused; a 16-byte one passes on
        // to the old-PIN check.
        if (length < configInt(store, QStringLiteral("MinPinLength"), 6) ||
            length > configInt(store, QStringLiteral("MaxPinLength"), 16)) {
            return PY_ERR_BAD_ARGUMENT;
        }
        // setPin replaces the PIN only after oldPin verified; on failure only what tryPin itself
        // changed is stored.
        return editToken(store, reader, [&](Token& token, bool* dirty) {
            const PYRESULT result = tryPin(token.userPin, QByteArray(oldPin), attemptsLeft, dirty);
            if (result == PY_OK) {
                setPin(token.userPin, QByteArray(newPin));
                *dirty = true;
            }
            return result;
        });
    });
}

// A null buffer is a size query: nothing is copied and length receives the DER size. With a
// buffer, length must be at least that size. An unknown container or an empty certificate gives
// PY_ERR_NOT_FOUND.
PYLON_EXPORT PYRESULT QC_ReadCert(PYHANDLE, const char* reader, const char* container,
                                  uint32_t keySpec, uint8_t* buffer, uint32_t* length) {
    return guardCall("QC_ReadCert", reader, [&](Store& store) -> PYRESULT {
        if (!container || !length ||
            (keySpec != PYLON_KEYSPEC_EXCHANGE && keySpec != PYLON_KEYSPEC_SIGNATURE)) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return withToken(store, reader, [&](const Token& token) {
            const Container* c = token.container(QString::fromUtf8(container));
            if (!c || c->cert(keySpec).isEmpty()) {
                return PY_ERR_NOT_FOUND;
            }
            const QByteArray& der = c->cert(keySpec);
            const auto size = static_cast<uint32_t>(der.size());
            if (buffer && *length < size) {
                *length = size;
                return PY_ERR_BUFFER_SMALL;
            }
            if (buffer) {
                std::memcpy(buffer, der.constData(), size);
            }
            *length = size;
            return PY_OK;
        });
    });
}

// Rebuilds the PYLON_DIR_SIZE directory block from the token record. Each container fills its slot
// at PYLON_DIR_FIRST_SLOT + slot * PYLON_DIR_SLOT_SIZE, so slot 2 starts two slot sizes after the
// first. A slot holds four little-endian words (key pairs, exchange certificate present, signature
// certificate present, 1) and the name at PYLON_DIR_NAME_OFFSET.
PYLON_EXPORT PYRESULT QC_ReadCSPCtrl(PYHANDLE, const char* reader, uint8_t* block, uint32_t* size) {
    return guardCall("QC_ReadCSPCtrl", reader, [&](Store& store) -> PYRESULT {
        if (!block || !size) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return withToken(store, reader, [&](const Token& token) {
            if (*size < PYLON_DIR_SIZE) {
                *size = PYLON_DIR_SIZE;
                return PY_ERR_BUFFER_SMALL;
            }
            // Zeroing first leaves the unused slots and the name padding at zero.
            std::memset(block, 0, PYLON_DIR_SIZE);
            for (const Container& c : token.containers) {
                std::uint8_t* slot = block + PYLON_DIR_FIRST_SLOT +
                                     static_cast<std::size_t>(c.slot) * PYLON_DIR_SLOT_SIZE;
                putLe32(slot + 0, c.keyPairs);
                putLe32(slot + 4, c.exchangeCert.isEmpty() ? 0 : 1);
                putLe32(slot + 8, c.signatureCert.isEmpty() ? 0 : 1);
                putLe32(slot + 12, 1);
                copyText(c.name.toUtf8(), reinterpret_cast<char*>(slot + PYLON_DIR_NAME_OFFSET),
                         PYLON_DIR_NAME_MAX);
            }
            *size = PYLON_DIR_SIZE;
            return PY_OK;
        });
    });
}

// Creates the flag file filled with fileSize zero bytes, allowed from 1 to 4096. An existing file
// is refused and left as it was.
PYLON_EXPORT PYRESULT QC_CreateFile(PYHANDLE, const char* reader, uint32_t a, uint32_t b,
                                    uint32_t c, uint32_t fileSize) {
    return guardCall("QC_CreateFile", reader, [&](Store& store) -> PYRESULT {
        if (!validReader(reader) || !flagFileArgs(a, b, c) || fileSize == 0 ||
            fileSize > MaxTokenFile) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return store.updateTokenFile(readerName(reader), FlagFile, [&](auto& content) {
            if (content) {
                return PY_ERR_BAD_ARGUMENT;  // exists already, as a card refuses it
            }
            content = QByteArray(static_cast<qsizetype>(fileSize), '\0');
            return PY_OK;
        });
    });
}

// length is in/out: at most min(buffer size, file size) bytes are copied from the start. A
// 4096-byte buffer on a 300-byte file returns 300, and a smaller buffer truncates instead of
// returning PY_ERR_BUFFER_SMALL.
PYLON_EXPORT PYRESULT QC_ReadFile(PYHANDLE, const char* reader, uint32_t a, uint32_t b, uint32_t c,
                                  uint8_t* buffer, uint32_t* length, uint8_t* status) {
    const PYRESULT result = guardCall("QC_ReadFile", reader, [&](Store& store) -> PYRESULT {
        if (!validReader(reader) || !flagFileArgs(a, b, c) || !buffer || !length) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return store.updateTokenFile(readerName(reader), FlagFile, [&](auto& content) {
            if (!content) {
                return PY_ERR_FILE_MISSING;
            }
            const auto n = std::min<uint32_t>(*length, static_cast<uint32_t>(content->size()));
            std::memcpy(buffer, content->constData(), n);
            *length = n;
            return PY_OK;
        });
    });
    // This is set outside guardCall, so injected faults and storage errors also reach status.
    setStatus(status, result);
    return result;
}

// The flag file must already exist, so QC_CreateFile has to come first. Null data is allowed only
// with length 0.
PYLON_EXPORT PYRESULT QC_WriteFile(PYHANDLE, const char* reader, uint32_t a, uint32_t b, uint32_t c,
                                   const uint8_t* data, uint32_t length, uint8_t* status) {
    const PYRESULT result = guardCall("QC_WriteFile", reader, [&](Store& store) -> PYRESULT {
        if (!validReader(reader) || !flagFileArgs(a, b, c) || (!data && length > 0) ||
            length > MaxTokenFile) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return store.updateTokenFile(readerName(reader), FlagFile, [&](auto& content) {
            if (!content) {
                return PY_ERR_FILE_MISSING;
            }
            pylonbackend::overwriteLeadingBytes(*content, data, length);
            return PY_OK;
        });
    });
    setStatus(status, result);
    return result;
}

}  // extern "C"

// Each exported command is checked at compile time against its typedef in tokenapi.h.
TOKENSIM_CHECK_ABI(QC_GetHWApp);
TOKENSIM_CHECK_ABI(QC_GetDevType);
TOKENSIM_CHECK_ABI(QC_GetTotalSize);
TOKENSIM_CHECK_ABI(QC_GetFreeSize);
TOKENSIM_CHECK_ABI(QC_GetUserPinRetryNum);
TOKENSIM_CHECK_ABI(QC_GetContainerNum);
TOKENSIM_CHECK_ABI(QC_ReadLabel);
TOKENSIM_CHECK_ABI(QC_WriteLabel);
TOKENSIM_CHECK_ABI(QC_GetSerial);
TOKENSIM_CHECK_ABI(QC_VerifyUserPin);
TOKENSIM_CHECK_ABI(QC_VerifyUserPinEx);
TOKENSIM_CHECK_ABI(QC_ChangeUserPin);
TOKENSIM_CHECK_ABI(QC_ReadCert);
TOKENSIM_CHECK_ABI(QC_ReadCSPCtrl);
TOKENSIM_CHECK_ABI(QC_CreateFile);
TOKENSIM_CHECK_ABI(QC_ReadFile);
TOKENSIM_CHECK_ABI(QC_WriteFile);
