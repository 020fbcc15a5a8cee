/*
 * Wraps PKCS#11 sessions for the entry points. findToken turns a reader name into the module's
 * function list and slot, and Session::open starts a session on that slot. login, find, attribute
 * and flag then work through the function list that open stored, so open must succeed before any
 * of them is called. The destructor logs out first and then closes. resultOf maps module return
 * codes to PYRESULT values, and attemptsFromFlags turns the PIN flags into a count of tries left.
 */
#include "session.h"

#include "backendconfig.h"
#include "device.h"

#include <cstring>
#include <vector>

namespace pylonp11 {

// Codes meaning the token, slot or session went away give PY_ERR_NO_TOKEN; every other failure
// gives PY_ERR_STORAGE.
PYRESULT resultOf(CK_RV rv) {
    switch (rv) {
        case CKR_OK:
            return PY_OK;
        case CKR_DEVICE_REMOVED:
        case CKR_TOKEN_NOT_PRESENT:
        case CKR_SESSION_HANDLE_INVALID:
        case CKR_SESSION_CLOSED:
        case CKR_SLOT_ID_INVALID:
            return PY_ERR_NO_TOKEN;
        default:
            return PY_ERR_STORAGE;
    }
}

PYRESULT findToken(const char* reader, TokenSlot* out) {
    // A null, empty or overlong reader name is refused before the module is asked about it.
    if (!reader || !*reader || std::strlen(reader) > PYLON_READER_NAME_MAX) {
        return PY_ERR_BAD_ARGUMENT;
    }
    out->functions = exported::moduleFunctions();
    if (!out->functions || !exported::slotOfReader(reader, &out->slot)) {
        return PY_ERR_NO_TOKEN;
    }
    return PY_OK;
}

PYRESULT tokenInfo(const char* reader, CK_TOKEN_INFO* info) {
    TokenSlot token;
    if (const PYRESULT r = findToken(reader, &token); r != PY_OK) {
        return r;
    }
    return resultOf(token.functions->C_GetTokenInfo(token.slot, info));
}

// Locked is checked before final try, so a token showing both gives 0. With count-low and
// configuredTries() of 5 the result is 2; with configuredTries() of 1 it is 1.
int attemptsFromFlags(CK_FLAGS flags) {
    if (flags & CKF_USER_PIN_LOCKED) {
        return 0;
    }
    if (flags & CKF_USER_PIN_FINAL_TRY) {
        return 1;
    }
    const int configured = configuredTries();
    if (flags & CKF_USER_PIN_COUNT_LOW) {
        return std::min(2, configured);
    }
    return configured;
}

Session::~Session() {
    // Logout comes before close, while the session handle is still valid.
    if (loggedIn_) {
        token_.functions->C_Logout(handle_);
    }
    if (open_) {
        token_.functions->C_CloseSession(handle_);
    }
}

PYRESULT Session::open(const char* reader, bool readWrite) {
    if (const PYRESULT r = findToken(reader, &token_); r != PY_OK) {
        return r;
    }
    // PKCS#11 requires CKF_SERIAL_SESSION on every session; read-write is added only when asked
    // for.
    const CK_FLAGS flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
    const CK_RV rv =
        token_.functions->C_OpenSession(token_.slot, flags, nullptr, nullptr, &handle_);
    // open_ is set only on success, so the destructor closes only a session that exists.
    open_ = rv == CKR_OK;
    return resultOf(rv);
}

PYRESULT Session::login(const char* pin, std::uint8_t* attemptsLeft) {
    if (!pin) {
        return PY_ERR_BAD_ARGUMENT;
    }
    const auto length = static_cast<CK_ULONG>(std::strlen(pin));
    auto* text = reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(pin));
    CK_RV rv = token_.functions->C_Login(handle_, CKU_USER, text, length);
    if (rv == CKR_USER_ALREADY_LOGGED_IN) {
        // Another session of this process is logged in; the PIN must still be checked.
        token_.functions->C_Logout(handle_);
        rv = token_.functions->C_Login(handle_, CKU_USER, text, length);
    }
    if (rv == CKR_OK) {
        loggedIn_ = true;
        return PY_OK;
    }
    if (rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LOCKED) {
        CK_TOKEN_INFO info{};
        const bool known = token_.functions->C_GetTokenInfo(token_.slot, &info) == CKR_OK;
        // A locked PIN, or token info that cannot be read, counts as 0 tries left, and 0 is
        // reported as PY_ERR_PIN_LOCKED rather than a wrong PIN.
        const int left = rv == CKR_PIN_LOCKED ? 0 : known ? attemptsFromFlags(info.flags) : 0;
        if (attemptsLeft) {
            *attemptsLeft = static_cast<std::uint8_t>(left);
        }
        return left == 0 ? PY_ERR_PIN_LOCKED : PY_ERR_WRONG_PIN;
    }
    if (rv == CKR_PIN_LEN_RANGE || rv == CKR_ARGUMENTS_BAD) {
        return PY_ERR_BAD_ARGUMENT;
    }
    return resultOf(rv);
}

std::vector<CK_OBJECT_HANDLE> Session::find(CK_ATTRIBUTE* attributes, CK_ULONG count) const {
    std::vector<CK_OBJECT_HANDLE> found;
    // When the search cannot start, the result is empty and C_FindObjectsFinal is not called.
    if (f()->C_FindObjectsInit(handle_, attributes, count) != CKR_OK) {
        return found;
    }
    CK_OBJECT_HANDLE batch[32];
    CK_ULONG n = 0;
    // Handles arrive in batches of up to 32 until the module returns none or an error.
    while (f()->C_FindObjects(handle_, batch, 32, &n) == CKR_OK && n > 0) {
        found.insert(found.end(), batch, batch + n);
    }
    f()->C_FindObjectsFinal(handle_);
    return found;
}

std::optional<QByteArray> Session::attribute(CK_OBJECT_HANDLE object,
                                             CK_ATTRIBUTE_TYPE type) const {
    // The first call has a null pValue and only learns the length. The second call fills a buffer
    // of that size, and truncate keeps only the bytes the module reports.
    CK_ATTRIBUTE a{type, nullptr, 0};
    if (f()->C_GetAttributeValue(handle_, object, &a, 1) != CKR_OK ||
        a.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
        return std::nullopt;
    }
    QByteArray value(static_cast<qsizetype>(a.ulValueLen), '\0');
    a.pValue = value.data();
    if (f()->C_GetAttributeValue(handle_, object, &a, 1) != CKR_OK) {
        return std::nullopt;
    }
    value.truncate(static_cast<qsizetype>(a.ulValueLen));
    return value;
}

bool Session::flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const {
    const auto value = attribute(object, type);
    // Only a value exactly one CK_BBOOL long and nonzero reads as true; a missing attribute reads
    // as false.
    return value && value->size() == sizeof(CK_BBOOL) && value->at(0) != 0;
}

}  // namespace pylonp11
