/*
 * Readies Firefox for tests: firefoxProgram hands out a binary only once the loopback-only network
 * is in place, writeQuietFirefoxProfile writes user.js preferences that stop the browser's
 * self-started traffic, and firefoxMainProcess finds the browser by scanning /proc for a command
 * line naming the profile.
 */
#include "firefoxtest.h"

#include "loopbacknetwork.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace pylon::test {

QString firefoxProgram() {
    // Firefox reaches out by itself: never handed out outside the
    // loopback-only network of the suite's main().
    if (!loopbackOnlyNetworkProblem().isEmpty()) {
        return {};
    }
    // The ESR name is tried first and the first one found wins; canonicalFilePath resolves
    // symlinks down to the real file.
    for (const char* name : {"firefox-esr", "firefox"}) {
        const QString found = QStandardPaths::findExecutable(QLatin1String(name));
        if (!found.isEmpty()) {
            return QFileInfo(found).canonicalFilePath();
        }
    }
    return {};
}

bool writeQuietFirefoxProfile(const QString& profileDir) {
    // Each pair is a preference name and its value as a JavaScript literal; string values carry
    // their own quotes, so "\"\"" becomes an empty string in user.js.
    static const char* const kPrefs[][2] = {
        {"app.update.enabled", "false"},
        {"app.update.auto", "false"},
        {"app.normandy.enabled", "false"},
        {"toolkit.telemetry.enabled", "false"},
        {"toolkit.telemetry.unified", "false"},
        {"toolkit.telemetry.archive.enabled", "false"},
        {"datareporting.healthreport.uploadEnabled", "false"},
        {"datareporting.policy.dataSubmissionEnabled", "false"},
        {"browser.safebrowsing.malware.enabled", "false"},
        {"browser.safebrowsing.phishing.enabled", "false"},
        {"browser.safebrowsing.blockedURIs.enabled", "false"},
        {"browser.safebrowsing.downloads.enabled", "false"},
        {"browser.safebrowsing.downloads.remote.enabled", "false"},
        {"browser.safebrowsing.provider.google4.updateURL", "\"\""},
        {"browser.safebrowsing.provider.google.updateURL", "\"\""},
        {"browser.safebrowsing.provider.mozilla.updateURL", "\"\""},
        {"services.settings.server", "\"data:,#remote-settings-off\""},
        {"network.captive-portal-service.enabled", "false"},
        {"network.connectivity-service.enabled", "false"},
        {"network.dns.disablePrefetch", "true"},
        {"network.prefetch-next", "false"},
        {"network.http.speculative-parallel-limit", "0"},
        {"extensions.update.enabled", "false"},
        {"extensions.getAddons.cache.enabled", "false"},
        {"extensions.systemAddon.update.enabled", "false"},
        {"browser.region.network.url", "\"\""},
        {"browser.region.update.enabled", "false"},
        {"browser.newtabpage.enabled", "false"},
        {"browser.topsites.contile.enabled", "false"},
        {"media.gmp-manager.url", "\"data:,\""},
        {"media.gmp-gmpopenh264.enabled", "false"},
        {"browser.search.update", "false"},
        {"security.OCSP.enabled", "0"},
        {"security.remote_settings.crlite_filters.enabled", "false"},
        {"security.remote_settings.intermediates.enabled", "false"},
    };
    QByteArray prefs;
    for (const auto& pref : kPrefs) {
        // For example {"network.prefetch-next", "false"} gives the line
        // user_pref("network.prefetch-next", false);
        prefs += QByteArray("user_pref(\"") + pref[0] + "\", " + pref[1] + ");\n";
    }
    QFile file(QDir(profileDir).filePath(QStringLiteral("user.js")));
    // mkpath first so the file can be created in a new folder; Truncate replaces any earlier
    // user.js, and a short write counts as failure.
    return QDir().mkpath(profileDir) && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(prefs) == prefs.size();
}

qint64 firefoxMainProcess(const QString& profileDir) {
    // Only entries that parse as numbers are processes; others are skipped.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number) {
            continue;
        }
        // cmdline separates arguments with NUL bytes, so the profile path must equal one whole
        // argument to match.
        const QList<QByteArray> args = readFileBytes("/proc/" + entry + "/cmdline").split('\0');
        const bool ours = args.contains(profileDir.toUtf8());
        // Content processes carry the profile path too but also -contentproc, which rules them
        // out.
        const bool content = args.contains("-contentproc");
        if (ours && !content) {
            return pid;
        }
    }
    return 0;
}

}  // namespace pylon::test
