// Commands that need the user PIN, and the token files. PINs are handed to
// the module and nowhere else.

#include "configaccess.h"
#include "dataobjects.h"
#include "filebytes.h"
#include "keptfiles.h"
#include "session.h"

#include <cstring>

using namespace pylonp11;

namespace {

constexpr uint32_t MaxTokenFile = 4096;

template <class Work>
PYRESULT guarded(uint8_t* status, Work&& work) noexcept {
    PYRESULT result = PY_ERR_STORAGE;
    try {
        result = work();
    } catch (...) {
    }
    // The out byte is only meaningful after a wrong PIN; elsewhere it is 0.
    if (status && result != PY_ERR_WRONG_PIN && result != PY_ERR_PIN_LOCKED) {
        *status = 0;
    }
    return result;
}

// The three zero arguments select the PIN-change tag, file 0.
QString fileName(uint32_t a, uint32_t b, uint32_t c) {
    return QStringLiteral("file-%1-%2-%3").arg(a).arg(b).arg(c);
}

// A token file: the token's data object, else the copy kept for the token
// when it would not hold one.
struct TokenFile {
    std::optional<QByteArray> content;
    bool kept = false;
    bool known = false;  // token holds the token's serial number and label
    CK_TOKEN_INFO token{};
};

TokenFile readTokenFile(const char* reader, const Session& session, const QString& name) {
    TokenFile file;
    file.content = readDataObject(session, name);
    if (!file.content && tokenInfo(reader, &file.token) == PY_OK) {
        file.known = true;
        file.content = readKeptFile(file.token, name);
        file.kept = file.content.has_value();
    }
    return file;
}

// Writes the file where it lives; a new one goes on the token, or, when the
// token refuses it, beside it in the user's state folder.
PYRESULT writeTokenFile(const Session& session, const TokenFile& file, const QString& name,
                        const QByteArray& content) {
    if (file.kept) {
        return writeKeptFile(file.token, name, content) ? PY_OK : PY_ERR_STORAGE;
    }
    const PYRESULT onToken = writeDataObject(session, name, content);
    if (onToken == PY_OK || onToken == PY_ERR_NO_TOKEN || file.content || !file.known) {
        return onToken;
    }
    return writeKeptFile(file.token, name, content) ? PY_OK : onToken;
}

bool validLabel(const char* label) {
    const std::size_t n = label ? std::strlen(label) : 0;
    return n > 0 && n <= PYLON_LABEL_MAX &&
           QString::fromUtf8(label, static_cast<qsizetype>(n)).toUtf8() == QByteArray(label);
}

}  // namespace

extern "C" {

PYLON_EXPORT PYRESULT QC_VerifyUserPin(PYHANDLE, const char* reader, const char* pin,
                                       uint8_t* attemptsLeft) {
    return guarded(attemptsLeft, [&] {
        Session session;
        if (const PYRESULT r = session.open(reader, false); r != PY_OK) {
            return r;
        }
        return session.login(pin, attemptsLeft);
    });
}

PYLON_EXPORT PYRESULT QC_ChangeUserPin(PYHANDLE, const char* reader, const char* oldPin,
                                       const char* newPin, uint8_t* attemptsLeft) {
    return guarded(attemptsLeft, [&]() -> PYRESULT {
        if (!oldPin || !newPin || !*newPin) {
            return PY_ERR_BAD_ARGUMENT;
        }
        Session session;
        if (const PYRESULT r = session.open(reader, true); r != PY_OK) {
            return r;
        }
        if (const PYRESULT r = session.login(oldPin, attemptsLeft); r != PY_OK) {
            return r;
        }
        auto* from = reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(oldPin));
        auto* to = reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(newPin));
        const CK_RV rv = session.f()->C_SetPIN(session.handle(), from, std::strlen(oldPin), to,
                                               std::strlen(newPin));
        return rv == CKR_PIN_LEN_RANGE || rv == CKR_PIN_INVALID ? PY_ERR_BAD_ARGUMENT
                                                                : resultOf(rv);
    });
}

// PKCS#11 cannot relabel an initialised token: the label the user chose is
// kept in a data object, written only after the PIN was accepted.
PYLON_EXPORT PYRESULT QC_WriteLabel(PYHANDLE, const char* reader, const char* pin,
                                    const char* label, uint8_t* attemptsLeft) {
    return guarded(attemptsLeft, [&]() -> PYRESULT {
        if (!validLabel(label)) {
            return PY_ERR_BAD_ARGUMENT;
        }
        Session session;
        if (const PYRESULT r = session.open(reader, true); r != PY_OK) {
            return r;
        }
        if (const PYRESULT r = session.login(pin, attemptsLeft); r != PY_OK) {
            return r;
        }
        return writeDataObject(session, QStringLiteral("label"), QByteArray(label));
    });
}

PYLON_EXPORT PYRESULT QC_CreateFile(PYHANDLE, const char* reader, uint32_t a, uint32_t b,
                                    uint32_t c, uint32_t fileSize) {
    return guarded(nullptr, [&]() -> PYRESULT {
        if (fileSize == 0 || fileSize > MaxTokenFile) {
            return PY_ERR_BAD_ARGUMENT;
        }
        Session session;
        if (const PYRESULT r = session.open(reader, true); r != PY_OK) {
            return r;
        }
        const TokenFile file = readTokenFile(reader, session, fileName(a, b, c));
        if (file.content) {
            return PY_ERR_BAD_ARGUMENT;  // exists already, as a card refuses it
        }
        return writeTokenFile(session, file, fileName(a, b, c),
                              QByteArray(static_cast<qsizetype>(fileSize), '\0'));
    });
}

PYLON_EXPORT PYRESULT QC_ReadFile(PYHANDLE, const char* reader, uint32_t a, uint32_t b, uint32_t c,
                                  uint8_t* buffer, uint32_t* length, uint8_t* status) {
    return guarded(status, [&]() -> PYRESULT {
        if (!buffer || !length) {
            return PY_ERR_BAD_ARGUMENT;
        }
        Session session;
        if (const PYRESULT r = session.open(reader, false); r != PY_OK) {
            return r;
        }
        const auto content = readTokenFile(reader, session, fileName(a, b, c)).content;
        if (!content) {
            return PY_ERR_FILE_MISSING;
        }
        const auto n = std::min<uint32_t>(*length, static_cast<uint32_t>(content->size()));
        std::memcpy(buffer, content->constData(), n);
        *length = n;
        return PY_OK;
    });
}

// Updates the leading bytes and keeps the rest, as a binary update does.
PYLON_EXPORT PYRESULT QC_WriteFile(PYHANDLE, const char* reader, uint32_t a, uint32_t b, uint32_t c,
                                   const uint8_t* data, uint32_t length, uint8_t* status) {
    return guarded(status, [&]() -> PYRESULT {
        if ((!data && length > 0) || length > MaxTokenFile) {
            return PY_ERR_BAD_ARGUMENT;
        }
        Session session;
        if (const PYRESULT r = session.open(reader, true); r != PY_OK) {
            return r;
        }
        const TokenFile file = readTokenFile(reader, session, fileName(a, b, c));
        if (!file.content) {
            return PY_ERR_FILE_MISSING;
        }
        QByteArray content = *file.content;
        pylonbackend::overwriteLeadingBytes(content, data, length);
        return writeTokenFile(session, file, fileName(a, b, c), content);
    });
}

}  // extern "C"

PYLON_CHECK_ABI(QC_VerifyUserPin);
PYLON_CHECK_ABI(QC_ChangeUserPin);
PYLON_CHECK_ABI(QC_WriteLabel);
PYLON_CHECK_ABI(QC_CreateFile);
PYLON_CHECK_ABI(QC_ReadFile);
PYLON_CHECK_ABI(QC_WriteFile);
