// Token facts from C_GetTokenInfo: label, serial, model, sizes, applications,
// attempts left and the card identifier.

#include "backendconfig.h"
#include "configaccess.h"
#include "dataobjects.h"
#include "device.h"
#include "module.h"
#include "session.h"
#include "textcopy.h"

using namespace pylonp11;

namespace {

// Shared path for the fact entry points: it refuses a null out, fetches token info for reader,
// then lets read fill out; exceptions become PY_ERR_STORAGE.
template <class T, class Read>
PYRESULT readFact(const char* reader, T* out, Read read) noexcept {
    try {
        if (!out) {
            return PY_ERR_BAD_ARGUMENT;
        }
        CK_TOKEN_INFO info{};
        if (const PYRESULT r = tokenInfo(reader, &info); r != PY_OK) {
            return r;
        }
        return read(info, out);
    } catch (...) {
        return PY_ERR_STORAGE;
    }
}

// Unknown sizes are a failure, which the device page already shows.
PYRESULT size(CK_ULONG publicPart, CK_ULONG privatePart, uint32_t* out) {
    // If either half is unavailable or unlimited, no sum can be given.
    if (publicPart == CK_UNAVAILABLE_INFORMATION || privatePart == CK_UNAVAILABLE_INFORMATION ||
        publicPart == CK_EFFECTIVELY_INFINITE || privatePart == CK_EFFECTIVELY_INFINITE) {
        return PY_ERR_NOT_FOUND;
    }
    // The sum is capped at 0xFFFFFFFF to fit the 32-bit result.
    const CK_ULONG sum = publicPart + privatePart;
    *out = sum > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<uint32_t>(sum);
    return PY_OK;
}

// The lookup key is the manufacturer and the model joined by one space.
QString modelKey(const CK_TOKEN_INFO& info) {
    return blankPadded(info.manufacturerID, sizeof info.manufacturerID) + QLatin1Char(' ') +
           blankPadded(info.model, sizeof info.model);
}

}  // namespace

extern "C" {

// A token with an initialised user PIN holds the user and certificate applications.
PYLON_EXPORT PYRESULT QC_GetHWApp(PYHANDLE, const char* reader, uint32_t* flags) {
    // Only CKF_USER_PIN_INITIALIZED decides; the result is 1 or 0.
    return readFact(reader, flags, [](const CK_TOKEN_INFO& info, uint32_t* out) {
        *out = (info.flags & CKF_USER_PIN_INITIALIZED) ? 1u : 0u;
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT QC_ReadLabel(PYHANDLE, const char* reader, char* label, uint32_t* length) {
    try {
        // *length is the buffer size on entry; a size of zero has no room for any text.
        if (!label || !length || *length == 0) {
            return PY_ERR_BAD_ARGUMENT;
        }
        QString text;
        if (const PYRESULT r = tokenLabel(reader, &text); r != PY_OK) {
            return r;
        }
        *length = static_cast<uint32_t>(pylonbackend::copyText(
            text.toUtf8(), label, std::min<uint32_t>(*length, PYLON_LABEL_MAX + 1)));
        return PY_OK;
    } catch (...) {
        return PY_ERR_STORAGE;
    }
}

PYLON_EXPORT PYRESULT QC_GetSerial(PYHANDLE, const char* reader, char* serial) {
    // No length is passed in, so the caller's buffer must hold PYLON_SERIAL_LEN bytes.
    return readFact(reader, serial, [](const CK_TOKEN_INFO& info, char* out) {
        pylonbackend::copyText(blankPadded(info.serialNumber, sizeof info.serialNumber).toUtf8(),
                               out, PYLON_SERIAL_LEN);
        return PY_OK;
    });
}

// [Models] of pylon-p11.ini names the model numbers; any other token is unknown.
PYLON_EXPORT PYRESULT QC_GetDevType(PYHANDLE, const char* reader, int32_t* type) {
    return readFact(reader, type, [](const CK_TOKEN_INFO& info, int32_t* out) {
        // modelNumber gives 0 for a key missing from [Models]; that returns PY_ERR_NOT_FOUND and
        // leaves *out unchanged.
        const int n = modelNumber(modelKey(info));
        if (n == 0) {
            return PY_ERR_NOT_FOUND;
        }
        *out = n;
        return PY_OK;
    });
}

PYLON_EXPORT PYRESULT QC_GetTotalSize(PYHANDLE, const char* reader, uint32_t* out) {
    return readFact(reader, out, [](const CK_TOKEN_INFO& info, uint32_t* o) {
        return size(info.ulTotalPublicMemory, info.ulTotalPrivateMemory, o);
    });
}

PYLON_EXPORT PYRESULT QC_GetFreeSize(PYHANDLE, const char* reader, uint32_t* out) {
    return readFact(reader, out, [](const CK_TOKEN_INFO& info, uint32_t* o) {
        return size(info.ulFreePublicMemory, info.ulFreePrivateMemory, o);
    });
}

PYLON_EXPORT PYRESULT QC_GetUserPinRetryNum(PYHANDLE, const char* reader, int32_t* count) {
    // The count is inferred from PIN flags, as attemptsFromFlags does for a failed login.
    return readFact(reader, count, [](const CK_TOKEN_INFO& info, int32_t* out) {
        *out = attemptsFromFlags(info.flags);
        return PY_OK;
    });
}

// The card identifier: the token's serial number as text.
PYLON_EXPORT PYRESULT HWReadCID(PYHANDLE handle, uint8_t* buffer, uint32_t* length) {
    try {
        std::string reader;
        if (!buffer || !length || *length == 0) {
            return PY_ERR_BAD_ARGUMENT;
        }
        // The reader comes from the handle's open transaction rather than from an argument;
        // without one the call fails.
        if (!exported::readerInTransaction(handle, &reader)) {
            return PY_ERR_NO_TRANSACTION;
        }
        CK_TOKEN_INFO info{};
        if (const PYRESULT r = tokenInfo(reader.c_str(), &info); r != PY_OK) {
            return r;
        }
        // The same serial text as QC_GetSerial, capped at the smaller of *length and PYLON_CID_LEN
        // bytes.
        const QByteArray cid = blankPadded(info.serialNumber, sizeof info.serialNumber).toUtf8();
        *length = static_cast<uint32_t>(pylonbackend::copyText(
            cid, reinterpret_cast<char*>(buffer), std::min<uint32_t>(*length, PYLON_CID_LEN)));
        return PY_OK;
    } catch (...) {
        return PY_ERR_STORAGE;
    }
}

}  // extern "C"

PYLON_CHECK_ABI(QC_GetHWApp);
PYLON_CHECK_ABI(QC_ReadLabel);
PYLON_CHECK_ABI(QC_GetSerial);
PYLON_CHECK_ABI(QC_GetDevType);
PYLON_CHECK_ABI(QC_GetTotalSize);
PYLON_CHECK_ABI(QC_GetFreeSize);
PYLON_CHECK_ABI(QC_GetUserPinRetryNum);
PYLON_CHECK_ABI(HWReadCID);
