#pragma once

#include "configaccess.h"

#include <QString>

namespace pylonp11 {

// pylon-p11.ini beside the libraries: [Module] names the PKCS#11 module,
// [Config] holds the values the virtual backend keeps in tokensim-rel.ini,
// plus Readers and PollInterval.
QString backendIniPath();

// Values a user changes (language, soft keyboard, tray icon) go to
// $XDG_CONFIG_HOME/pylon/pkcs11.ini; reads look there first, then in the
// backend INI.
QString userConfigPath();

class BackendConfig : public pylonbackend::ConfigAccess {
public:
    std::optional<QString> value(const QString& key) const override;
    int intValue(const QString& key, int fallback) const override;
    bool setValue(const QString& key, const QString& value) override;
};

// [Module] Path: a path or a bare name; default p11-kit's proxy module.
QString modulePath();
// Logical readers, 1-10 (default 4).
int readerCount();
// Slot list poll period for modules without C_WaitForSlotEvent, 50-500 ms.
int pollIntervalMs();
// The try count reported while the token raises no PIN flag.
int configuredTries();
// [Models] "<manufacturer> <model>" = 1-3; 0 when not listed.
int modelNumber(const QString& manufacturerAndModel);

}  // namespace pylonp11
