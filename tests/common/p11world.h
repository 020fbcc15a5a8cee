#pragma once

#include "tokenapi.h"

#include <p11-kit/pkcs11.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// One test's world: a temporary directory with its own SoftHSM2 token store
// and softhsm2.conf (SOFTHSM2_CONF points at it while the object lives), the
// pkcs11 backend's two libraries copied beside a pylon-p11.ini of the test's
// own, and $XDG_CONFIG_HOME and $HOME (so the user's NSS databases) inside
// it; $XDG_STATE_HOME and $XDG_DATA_HOME are unset (their defaults lie in
// $HOME). The tests' pass-through module (PYLON_PASSTHROUGH_P11) forwards to
// SoftHSM2 while the world lives.
class P11World {
public:
    P11World();
    ~P11World();
    P11World(const P11World&) = delete;
    P11World& operator=(const P11World&) = delete;

    static QString softHsmModule();  // empty when SoftHSM2 is not installed
    QString dir() const { return dir_.path(); }
    QString home() const { return dir() + QStringLiteral("/home"); }

    // softhsm2-util --init-token; the token's serial, empty on failure.
    QString initToken(const QString& label, const QString& pin);
    // Runs edit in a logged-in read-write session on the token of that label,
    // with SoftHSM2 loaded and initialised by the test alone (and finalised
    // before the backend loads it). False when any step failed.
    using Edit = std::function<bool(CK_FUNCTION_LIST*, CK_SESSION_HANDLE)>;
    bool editToken(const QString& label, const QString& pin, const Edit& edit);

    // pylon-p11.ini beside the copied libraries: [Module] Path and any extra lines.
    void writeBackendIni(const QString& modulePath, const QString& extra = {});
    // The real binary copied beside the pair with a pylon.ini naming it, so a
    // tool started from there uses this world; its path, empty on failure.
    QString installTool() const;
    // Marks the token's PIN as changed with the tool's own code, so no
    // reminder box stands in a started tool's way. False on failure.
    bool markPinChanged(const QByteArray& reader) const;
    // Loads the copied command library (which loads the device library).
    bool load();
    // False when either library stayed in memory after the close.
    bool unload();
    // The names QLListReaders gives; needs load().
    QStringList readerNames() const;
    // The reader now holding the token with that label (QC_ReadLabel), or
    // empty; needs load().
    QByteArray readerOf(const QString& label) const;
    template <class Fn>
    Fn resolve(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }

private:
    void* symbol(const char* name) const;
    QTemporaryDir dir_;
    QByteArray oldConf_;
    QByteArray oldXdg_;
    QByteArray oldHome_;
    QByteArray oldState_;
    QByteArray oldData_;
    QByteArray oldCache_;
    QByteArray oldPassThrough_;
    void* rel_ = nullptr;
};

// Resolves a typed entry point of the loaded pair or fails the running test.
#define P11_RESOLVE(world, name)                    \
    auto name = (world).resolve<PFN_##name>(#name); \
    QVERIFY2(name != nullptr, #name " is not exported")

// CKA_* helpers for the objects the tests put on tokens.
namespace p11objects {
// A public EC key with the given CKA_ID and label; exchange keys may encrypt
// and wrap, the others only verify.
bool addPublicKey(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, const QByteArray& id,
                  const QByteArray& label, bool exchange);
bool addCertificate(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, const QByteArray& id,
                    const QByteArray& label, const QByteArray& der);
}  // namespace p11objects
