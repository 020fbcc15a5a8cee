#pragma once

#include "p11.h"
#include "tokenapi.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace pylonp11 {

// Our code for entry points this backend does not offer (formatting, the SO
// PIN, low-level file commands): outside the library's set as tokenapi.h asks.
constexpr PYRESULT ErrNotSupported = 0x88000070u;

// A failed PKCS#11 call as a result the tool understands: a token that went
// away reads as no token, anything else as a general failure.
PYRESULT resultOf(CK_RV rv);

// The module and slot of the token in reader, or why there is none.
struct TokenSlot {
    CK_FUNCTION_LIST* functions = nullptr;
    CK_SLOT_ID slot = 0;
};
PYRESULT findToken(const char* reader, TokenSlot* out);
PYRESULT tokenInfo(const char* reader, CK_TOKEN_INFO* info);

// The attempts left that the token's flags allow us to state: PKCS#11 gives
// no count, only the locked, final-try and count-low flags.
int attemptsFromFlags(CK_FLAGS flags);

// A session on a token; logged out (when it logged in) and closed on every
// path.
class Session {
public:
    Session() = default;
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    PYRESULT open(const char* reader, bool readWrite);
    // User login; a wrong PIN gives PY_ERR_WRONG_PIN with *attemptsLeft, a
    // locked one PY_ERR_PIN_LOCKED. The PIN is passed on and kept nowhere.
    PYRESULT login(const char* pin, std::uint8_t* attemptsLeft);

    CK_FUNCTION_LIST* f() const { return token_.functions; }
    CK_SESSION_HANDLE handle() const { return handle_; }

    // Objects matching the template; empty on failure.
    std::vector<CK_OBJECT_HANDLE> find(CK_ATTRIBUTE* attributes, CK_ULONG count) const;
    std::optional<QByteArray> attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;
    bool flag(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const;

private:
    TokenSlot token_;
    CK_SESSION_HANDLE handle_ = CK_INVALID_HANDLE;
    bool open_ = false;
    bool loggedIn_ = false;
};

}  // namespace pylonp11
