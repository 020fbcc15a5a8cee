/*
 * Reads and writes the PKCS#11 backend's settings across two INI files: the per-user file first,
 * then pylon-p11.ini beside the library. BackendConfig implements ConfigAccess over both for the
 * shared entry points, while the free functions read fixed keys and clamp most of them to their
 * allowed ranges.
 */
#include "backendconfig.h"

#include "base/ownermode.h"
#include "ini/privateprofile.h"
#include "inicache.h"
#include "language.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace pylonp11 {
namespace {

const QString Section = QStringLiteral("Config");

}  // namespace

QString backendIniPath() {
    return pylonbackend::moduleDirectory() + QStringLiteral("/pylon-p11.ini");
}

QString userConfigPath() {
    QString base = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/pylon/pkcs11.ini");
}

std::optional<QString> BackendConfig::value(const QString& key) const {
    for (const QString& path : {userConfigPath(), backendIniPath()}) {
        if (auto v = pylonbackend::cachedProfileString(path, Section, key)) {
            return v;
        }
    }
    return std::nullopt;
}

int BackendConfig::intValue(const QString& key, int fallback) const {
    for (const QString& path : {userConfigPath(), backendIniPath()}) {
        // Presence is tested as a string first, so a key set in the user file wins over the
        // backend file even when its text is not numeric.
        if (pylonbackend::cachedProfileString(path, Section, key)) {
            return pylonbackend::cachedProfileInt(path, Section, key, fallback);
        }
    }
    return fallback;
}

bool BackendConfig::setValue(const QString& key, const QString& value) {
    // A value with a line break cannot be kept on one INI line, so it is refused before the file
    // is touched.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r'))) {
        return false;
    }
    const QString path = userConfigPath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        return false;
    }
    const bool written = pylon::ini::writeProfileString(path, Section, key, value);
    if (written) {
        // Permissions are narrowed only after a successful write, so a failed write leaves the
        // file as it was.
        pylon::restrictToOwner(path);
    }
    return written;
}

QString modulePath() {
    const auto path = pylonbackend::cachedProfileString(backendIniPath(), QStringLiteral("Module"),
                                                        QStringLiteral("Path"));
    // A blank or whitespace-only path counts as unset.
    return path && !path->trimmed().isEmpty() ? path->trimmed()
                                              : QStringLiteral("p11-kit-proxy.so");
}

int readerCount() {
    // Example: Readers=0 gives 1 and Readers=25 gives 10.
    return std::clamp(BackendConfig().intValue(QStringLiteral("Readers"), 4), 1, 10);
}

int pollIntervalMs() {
    return std::clamp(BackendConfig().intValue(QStringLiteral("PollInterval"), 500), 50, 500);
}

int configuredTries() {
    return BackendConfig().intValue(QStringLiteral("UserPinTryNum"), 6);
}

int modelNumber(const QString& manufacturerAndModel) {
    const auto v = pylonbackend::cachedProfileString(backendIniPath(), QStringLiteral("Models"),
                                                     manufacturerAndModel);
    const int n = v ? v->toInt() : 0;
    // Non-numeric text reads as 0 through toInt, and any number outside 1-3 is reported as 0 as
    // well.
    return n >= 1 && n <= 3 ? n : 0;
}

}  // namespace pylonp11
