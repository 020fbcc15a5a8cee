// Administrative token commands: resolved by the tool but never called by it.
// They keep the virtual token consistent with the user-facing commands.

#include "pinhash.h"
#include "relcommon.h"

#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

using namespace tokensim;

namespace {

// Shared by both SO PIN change entry points: the old SO PIN is checked through tryPin, which fills
// attemptsLeft and may mark the token dirty itself, and only on success is the new PIN set. An
// empty new PIN is refused before the token is opened.
PYRESULT changeSoPin(const char* entry, const char* reader, const char* oldPin, const char* newPin,
                     std::uint8_t* attemptsLeft) {
    return guardCall(entry, reader, [&](Store& store) -> PYRESULT {
        if (!oldPin || !newPin || !*newPin) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return editToken(store, reader, [&](Token& token, bool* dirty) {
            const PYRESULT result = tryPin(token.soPin, QByteArray(oldPin), attemptsLeft, dirty);
            if (result == PY_OK) {
                setPin(token.soPin, QByteArray(newPin));
                *dirty = true;
            }
            return result;
        });
    });
}

// The certificate of a PKCS#12 blob as DER; empty when it does not open.
QByteArray certificateFromP12(const std::uint8_t* p12, std::uint32_t length, const char* password) {
    // d2i_PKCS12 advances its pointer argument, so a copy is passed and p12 stays as given.
    const unsigned char* in = p12;
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> bundle(
        d2i_PKCS12(nullptr, &in, static_cast<long>(length)), PKCS12_free);
    if (!bundle) {
        return {};
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    // A null password is tried as the empty one; key, cert and chain are outputs that the caller
    // owns.
    if (PKCS12_parse(bundle.get(), password ? password : "", &key, &cert, &chain) != 1) {
        return {};
    }
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> keyOwner(key, EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> certOwner(cert, X509_free);
    // Only the end-entity certificate is kept; the chain is freed at once and the key by keyOwner.
    sk_X509_pop_free(chain, X509_free);
    if (!cert) {
        return {};
    }
    // Two passes: the first i2d call with a null output only measures, and the second writes into
    // der and advances out.
    const int size = i2d_X509(cert, nullptr);
    if (size <= 0) {
        return {};
    }
    QByteArray der(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    i2d_X509(cert, &out);
    return der;
}

// Lowest slot number below PYLON_DIR_SLOTS that no container uses: containers in slots 0 and 2
// give 1; -1 when every slot is taken.
int freeSlot(const Token& token) {
    for (int slot = 0; slot < static_cast<int>(PYLON_DIR_SLOTS); ++slot) {
        if (std::none_of(token.containers.begin(), token.containers.end(),
                         [&](const Container& c) { return c.slot == slot; })) {
            return slot;
        }
    }
    return -1;
}

}  // namespace

extern "C" {

// The handle is not used; the token is found by reader name.
PYLON_EXPORT PYRESULT QC_ChangeSOPin(PYHANDLE, const char* reader, const char* oldPin,
                                     const char* newPin, uint8_t* attemptsLeft) {
    return changeSoPin("QC_ChangeSOPin", reader, oldPin, newPin, attemptsLeft);
}

// As QC_ChangeSOPin; the trailing argument is ignored.
PYLON_EXPORT PYRESULT QC_ChangeSOPinEx(PYHANDLE, const char* reader, const char* oldPin,
                                       const char* newPin, uint8_t* attemptsLeft, uint32_t) {
    return changeSoPin("QC_ChangeSOPinEx", reader, oldPin, newPin, attemptsLeft);
}

// Sets a new user PIN on the SO PIN's authority; the old user PIN is not needed.
PYLON_EXPORT PYRESULT QC_ReWriteUserPin(PYHANDLE, const char* reader, const char* soPin,
                                        const char* newUserPin, uint8_t* attemptsLeft) {
    return guardCall("QC_ReWriteUserPin", reader, [&](Store& store) -> PYRESULT {
        if (!soPin || !newUserPin || !*newUserPin) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return editToken(store, reader, [&](Token& token, bool* dirty) {
            const PYRESULT result = tryPin(token.soPin, QByteArray(soPin), attemptsLeft, dirty);
            if (result == PY_OK) {
                setPin(token.userPin, QByteArray(newUserPin));
                // Refills the counter to maxRetries, so a user PIN locked by failed tries works
                // again.
                token.userPin.retries = token.userPin.maxRetries;  // also unlocks
                *dirty = true;
            }
            return result;
        });
    });
}

// After the SO PIN checks out, drops every container, takes the new label, rehashes the user PIN
// with its existing maxRetries and gives back all space; then resets the token's flag file.
PYLON_EXPORT PYRESULT QC_FormatHW(PYHANDLE, const char* reader, const char* soPin,
                                  const char* userPin, const char* label) {
    return guardCall("QC_FormatHW", reader, [&](Store& store) -> PYRESULT {
        if (!soPin || !userPin || !*userPin || !label || std::strlen(label) > PYLON_LABEL_MAX) {
            return PY_ERR_BAD_ARGUMENT;
        }
        const PYRESULT result = editToken(store, reader, [&](Token& token, bool* dirty) {
            // There is no attemptsLeft to report here, so null is passed.
            const PYRESULT r = tryPin(token.soPin, QByteArray(soPin), nullptr, dirty);
            if (r == PY_OK) {
                token.containers.clear();
                token.label = QString::fromUtf8(label);
                token.userPin = hashPin(QByteArray(userPin), token.userPin.maxRetries);
                token.freeSize = token.totalSize;
                *dirty = true;
            }
            return r;
        });
        // A wrong SO PIN or a missing token returns before the flag file is touched.
        if (result != PY_OK) {
            return result;
        }
        return store.updateTokenFile(readerName(reader), FlagFile, [](auto& content) {
            content.reset();
            return PY_OK;
        });
    });
}

// Removes containers without any PIN and then resets the flag file; label, PINs and freeSize stay
// as they were.
PYLON_EXPORT PYRESULT QC_EraseHW(PYHANDLE, const char* reader) {
    return guardCall("QC_EraseHW", reader, [&](Store& store) -> PYRESULT {
        const PYRESULT result = editToken(store, reader, [](Token& token, bool* dirty) {
            token.containers.clear();
            *dirty = true;
            return PY_OK;
        });
        if (result != PY_OK) {
            return result;
        }
        return store.updateTokenFile(readerName(reader), FlagFile, [](auto& content) {
            content.reset();
            return PY_OK;
        });
    });
}

PYLON_EXPORT PYRESULT QC_CSPImportP12CertSpec(PYHANDLE, const char* reader, const char* container,
                                              uint32_t keySpec, const uint8_t* p12, uint32_t length,
                                              const char* password) {
    return guardCall("QC_CSPImportP12CertSpec", reader, [&](Store& store) -> PYRESULT {
        if (!container || !*container || !p12 || length == 0 ||
            (keySpec != PYLON_KEYSPEC_EXCHANGE && keySpec != PYLON_KEYSPEC_SIGNATURE)) {
            return PY_ERR_BAD_ARGUMENT;
        }
        // The blob is opened before the token is edited, so an unreadable blob or a wrong password
        // changes nothing and gives PY_ERR_BAD_ARGUMENT.
        const QByteArray der = certificateFromP12(p12, length, password);
        if (der.isEmpty()) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return editToken(store, reader, [&](Token& token, bool* dirty) {
            const QString name = QString::fromUtf8(container);
            Container* c = token.container(name);
            if (!c) {
                // A new name needs a free slot; an existing container keeps its slot.
                const int slot = freeSlot(token);
                if (slot < 0) {
                    return PY_ERR_STORAGE;  // all three slots in use
                }
                token.containers.push_back({name, slot, 0, {}, {}});
                c = &token.containers.back();
            }
            // keySpec bits accumulate, so importing both specs leaves one container with both key
            // pairs and both certificates; a repeat import replaces that certificate.
            c->keyPairs |= keySpec;
            (keySpec == PYLON_KEYSPEC_SIGNATURE ? c->signatureCert : c->exchangeCert) = der;
            *dirty = true;
            return PY_OK;
        });
    });
}

// Takes no handle. Every container of that name is removed; if none is found, the result is
// PY_ERR_NOT_FOUND and dirty stays false.
PYLON_EXPORT PYRESULT CSPDeleteContainer(const char* reader, const char* container) {
    return guardCall("CSPDeleteContainer", reader, [&](Store& store) -> PYRESULT {
        if (!container) {
            return PY_ERR_BAD_ARGUMENT;
        }
        return editToken(store, reader, [&](Token& token, bool* dirty) {
            const auto removed = std::erase_if(token.containers, [&](const Container& c) {
                return c.name == QString::fromUtf8(container);
            });
            *dirty = removed > 0;
            return removed > 0 ? PY_OK : PY_ERR_NOT_FOUND;
        });
    });
}

}  // extern "C"

TOKENSIM_CHECK_ABI(QC_ChangeSOPin);
TOKENSIM_CHECK_ABI(QC_ChangeSOPinEx);
TOKENSIM_CHECK_ABI(QC_ReWriteUserPin);
TOKENSIM_CHECK_ABI(QC_FormatHW);
TOKENSIM_CHECK_ABI(QC_EraseHW);
TOKENSIM_CHECK_ABI(QC_CSPImportP12CertSpec);
TOKENSIM_CHECK_ABI(CSPDeleteContainer);
