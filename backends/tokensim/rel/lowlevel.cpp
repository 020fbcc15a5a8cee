// Low-level token access by connection handle. Elementary files are token
// files "ef-XXXX"; the selection is per handle and lives in this process.

#include "handleaccess.h"
#include "pinhash.h"
#include "relcommon.h"

#include <openssl/sha.h>

#include <QByteArray>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>

using namespace tokensim;

namespace {

// The largest EF HWCreateEF accepts. An EF keeps its creation size, because writes never grow it.
constexpr std::uint32_t MaxEfSize = 4096;

// Holds the current EF per handle under a mutex, because entry points may run on several threads.
// nullopt means MF or DF is selected, and an unknown handle reads as no EF selected.
class Selection {
public:
    void select(PYHANDLE h, std::optional<std::uint32_t> ef) {
        std::lock_guard lock(mutex_);
        selected_[h] = ef;
    }
    std::optional<std::uint32_t> selected(PYHANDLE h) const {
        std::lock_guard lock(mutex_);
        const auto it = selected_.find(h);
        return it == selected_.end() ? std::nullopt : it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<PYHANDLE, std::optional<std::uint32_t>> selected_;
};
// One process-wide instance, never saved. Entries are overwritten but never erased.
Selection selection;

// Gives four upper-case hex digits, so 0x1a becomes "ef-001A". Callers reject ids above 0xFFFF, so
// the width stays four.
QString efName(std::uint32_t id) {
    return QStringLiteral("ef-") + QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
}

// Runs work on the reader of handle inside an open transaction.
template <class Work>
PYRESULT onHandle(const char* entry, PYHANDLE handle, Work&& work) {
    // The reader is looked up before guardCall so it can label the call. On failure the reader is
    // empty, nullptr is passed, and the access error is still returned from inside guardCall.
    std::string reader;
    const PYRESULT access = transactionReader(handle, &reader);
    return guardCall(
        entry, reader.empty() ? nullptr : reader.c_str(), [&](Store& store) -> PYRESULT {
            return access == PY_OK ? work(store, QString::fromStdString(reader)) : access;
        });
}

// Fails with PY_ERR_FILE_MISSING when nothing is selected or the selected file is gone, for
// example after deletion through another handle. edit's result becomes the call's result.
template <class Edit>
PYRESULT onSelectedEf(const char* entry, PYHANDLE handle, Edit&& edit) {
    return onHandle(entry, handle, [&](Store& store, const QString& reader) -> PYRESULT {
        const auto ef = selection.selected(handle);
        if (!ef) {
            return PY_ERR_FILE_MISSING;
        }
        return store.updateTokenFile(reader, efName(*ef), [&](auto& content) -> PYRESULT {
            return content ? edit(*content) : PY_ERR_FILE_MISSING;
        });
    });
}

}  // namespace

extern "C" {

PYLON_EXPORT PYRESULT HWReadCID(PYHANDLE handle, uint8_t* buffer, uint32_t* length) {
    return onHandle("HWReadCID", handle, [&](Store& store, const QString& reader) -> PYRESULT {
        // *length is the capacity on entry and copyText's result on return; zero capacity is
        // rejected.
        if (!buffer || !length || *length == 0) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const auto token = store.tokenInReader(reader);
        if (!token) {
            return PY_ERR_NO_TOKEN;
        }
        *length = static_cast<uint32_t>(
            copyText(token->cardIdentifier(), reinterpret_cast<char*>(buffer), *length));
        return PY_OK;
    });
}

// Clears the EF selection, so reads and writes fail with PY_ERR_FILE_MISSING until an EF is
// selected again.
PYLON_EXPORT PYRESULT HWSelMF(PYHANDLE handle) {
    return onHandle("HWSelMF", handle, [&](Store&, const QString&) {
        selection.select(handle, std::nullopt);
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT HWDelMF(PYHANDLE handle) {
    // The virtual token's master file is not deletable.
    return onHandle("HWDelMF", handle,
                    [](Store&, const QString&) -> PYRESULT { return PY_ERR_BAD_ARGUMENT; });
}

// The DF id is ignored and the EF selection is cleared, exactly as HWSelMF does.
PYLON_EXPORT PYRESULT HWSelDF(PYHANDLE handle, uint32_t) {
    // One flat directory: every DF selects it.
    return onHandle("HWSelDF", handle, [&](Store&, const QString&) {
        selection.select(handle, std::nullopt);
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT HWSelEF(PYHANDLE handle, uint32_t fileId) {
    return onHandle("HWSelEF", handle, [&](Store& store, const QString& reader) -> PYRESULT {
        if (fileId > 0xFFFF) {
            return PY_ERR_BAD_ARGUMENT;
        }
        // This edit only checks that the file exists. The selection changes only on success, so a
        // failed select keeps the previous one.
        const PYRESULT result = store.updateTokenFile(reader, efName(fileId), [](auto& content) {
            return content ? PY_OK : PY_ERR_FILE_MISSING;
        });
        if (result == PY_OK) {
            selection.select(handle, fileId);
        }
        return result;
    });
}

// Creates a zero-filled file of exactly size bytes, for example 16 nulls for size 16. An existing
// file is never overwritten, and a newly created file becomes the selection.
PYLON_EXPORT PYRESULT HWCreateEF(PYHANDLE handle, uint32_t fileId, uint32_t size) {
    return onHandle("HWCreateEF", handle, [&](Store& store, const QString& reader) -> PYRESULT {
        if (fileId > 0xFFFF || size == 0 || size > MaxEfSize) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const PYRESULT result =
            store.updateTokenFile(reader, efName(fileId), [&](auto& content) -> PYRESULT {
                if (content) {
                    return PY_ERR_BAD_ARGUMENT;
                }
                content = QByteArray(static_cast<qsizetype>(size), '\0');
                return PY_OK;
            });
        if (result == PY_OK) {
            selection.select(handle, fileId);
        }
        return result;
    });
}

PYLON_EXPORT PYRESULT HWDelEF(PYHANDLE handle, uint32_t fileId) {
    return onHandle("HWDelEF", handle, [&](Store& store, const QString& reader) -> PYRESULT {
        if (fileId > 0xFFFF) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const PYRESULT result =
            store.updateTokenFile(reader, efName(fileId), [](auto& content) -> PYRESULT {
                if (!content) {
                    return PY_ERR_FILE_MISSING;
                }
                content.reset();
                return PY_OK;
            });
        // Only this handle's selection is cleared; other handles still pointing at the file get
        // PY_ERR_FILE_MISSING later.
        if (result == PY_OK && selection.selected(handle) == fileId) {
            selection.select(handle, std::nullopt);
        }
        return result;
    });
}

PYLON_EXPORT PYRESULT HWReadEF(PYHANDLE handle, uint32_t offset, uint8_t* buffer,
                               uint32_t* length) {
    // Null pointers are still routed through onHandle, so a missing transaction is reported before
    // PY_ERR_BAD_ARGUMENT.
    if (!buffer || !length) {
        return onHandle("HWReadEF", handle,
                        [](Store&, const QString&) -> PYRESULT { return PY_ERR_BAD_ARGUMENT; });
    }
    return onSelectedEf("HWReadEF", handle, [&](QByteArray& content) -> PYRESULT {
        // An offset equal to the size reads zero bytes. A 16-byte file read at offset 10 with
        // *length 100 copies 6 bytes and sets *length to 6.
        if (offset > static_cast<uint32_t>(content.size())) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const uint32_t n =
            std::min<uint32_t>(*length, static_cast<uint32_t>(content.size()) - offset);
        std::memcpy(buffer, content.constData() + offset, n);
        *length = n;
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT HWWriteEF(PYHANDLE handle, uint32_t offset, const uint8_t* data,
                                uint32_t length) {
    // A zero-length write may pass a null data pointer.
    if (!data && length > 0) {
        return onHandle("HWWriteEF", handle,
                        [](Store&, const QString&) -> PYRESULT { return PY_ERR_BAD_ARGUMENT; });
    }
    return onSelectedEf("HWWriteEF", handle, [&](QByteArray& content) -> PYRESULT {
        // The sum is 64-bit so that offset 0xFFFFFFFF plus 2 cannot wrap to 1. On a 16-byte file,
        // offset 12 with length 4 fits, but offset 13 with length 4 is rejected.
        if (static_cast<std::uint64_t>(offset) + length >
            static_cast<std::uint64_t>(content.size())) {
            return PY_ERR_BAD_ARGUMENT;
        }
        if (length > 0) {
            std::memcpy(content.data() + offset, data, length);
        }
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT HWVerifyPin(PYHANDLE handle, const char* pin, uint8_t* attemptsLeft) {
    return onHandle("HWVerifyPin", handle, [&](Store& store, const QString& reader) -> PYRESULT {
        if (!pin) {
            return PY_ERR_BAD_ARGUMENT;
        }
        // tryPin decides the outcome against the user PIN, and the token is written back only when
        // tryPin marks it dirty. attemptsLeft is passed on unchecked.
        return store.updateTokenInReader(reader, [&](Token& token, bool* dirty) {
            return tryPin(token.userPin, QByteArray(pin), attemptsLeft, dirty);
        });
    });
}

PYLON_EXPORT PYRESULT HWGetCOSVer(PYHANDLE handle, char* version, uint32_t* length) {
    return onHandle("HWGetCOSVer", handle, [&](Store&, const QString&) -> PYRESULT {
        static constexpr char Version[] = "TokenSim COS 1.0";
        if (!version || !length) {
            return PY_ERR_BAD_ARGUMENT;
        }
        // The buffer must hold the terminator. Version is 17 bytes with it, so a 16-byte buffer
        // gets PY_ERR_BUFFER_SMALL and 17, while success reports 16.
        if (*length < sizeof Version) {
            *length = sizeof Version;
            return PY_ERR_BUFFER_SMALL;
        }
        std::memcpy(version, Version, sizeof Version);
        *length = sizeof Version - 1;
        return PY_OK;
    });
}

// The PIN as the token would receive it: lower-case hex of its SHA-256.
PYLON_EXPORT PYRESULT PinCode(const char* in, char* out, uint32_t* length) {
    // Needs no handle or transaction. The hex text is 64 characters, so the buffer must hold 65;
    // success stores the terminator and reports 64.
    return guardCall("PinCode", nullptr, [&](Store&) -> PYRESULT {
        if (!in || !out || !length) {
            return PY_ERR_BAD_ARGUMENT;
        }
        unsigned char digest[SHA256_DIGEST_LENGTH];
        // Hashes the bytes up to the first null, so an empty PIN hashes empty input.
        SHA256(reinterpret_cast<const unsigned char*>(in), std::strlen(in), digest);
        const QByteArray hex =
            QByteArray(reinterpret_cast<const char*>(digest), sizeof digest).toHex();
        if (*length < static_cast<uint32_t>(hex.size()) + 1) {
            *length = static_cast<uint32_t>(hex.size()) + 1;
            return PY_ERR_BUFFER_SMALL;
        }
        std::memcpy(out, hex.constData(), hex.size() + 1);
        *length = static_cast<uint32_t>(hex.size());
        return PY_OK;
    });
}

}  // extern "C"

TOKENSIM_CHECK_ABI(HWReadCID);
TOKENSIM_CHECK_ABI(HWSelMF);
TOKENSIM_CHECK_ABI(HWDelMF);
TOKENSIM_CHECK_ABI(HWSelDF);
TOKENSIM_CHECK_ABI(HWSelEF);
TOKENSIM_CHECK_ABI(HWCreateEF);
TOKENSIM_CHECK_ABI(HWDelEF);
TOKENSIM_CHECK_ABI(HWReadEF);
TOKENSIM_CHECK_ABI(HWWriteEF);
TOKENSIM_CHECK_ABI(HWVerifyPin);
TOKENSIM_CHECK_ABI(HWGetCOSVer);
TOKENSIM_CHECK_ABI(PinCode);
