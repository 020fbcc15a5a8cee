/*
 * Writes the Firefox profile's user.js: it creates the profile directory, keeps the lines already
 * in user.js, and appends one user_pref line for each entry of kPrefs. kPrefs is the single list
 * that drives both the lines written and the lines dropped from the old file. A profile prepared
 * twice therefore holds each of these preferences once, with the value given here.
 */
#include "firefoxprofile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace pylon {

namespace {

struct Pref {
    const char* name;
    // A JavaScript literal, so strings carry their own escaped quotes and booleans and numbers go
    // in bare.
    const char* value;  // as written in user.js
};

constexpr Pref kPrefs[] = {
    {"remote.prefs.recommended", "false"},
    {"browser.shell.checkDefaultBrowser", "false"},
    {"browser.startup.page", "0"},
    {"browser.startup.homepage_override.mstone", "\"ignore\""},
    {"startup.homepage_welcome_url", "\"\""},
    {"startup.homepage_welcome_url.additional", "\"\""},
    {"browser.aboutwelcome.enabled", "false"},
    {"datareporting.policy.firstRunURL", "\"\""},
};

QByteArray prefLine(const Pref& pref) {
    return QByteArray("user_pref(\"") + pref.name + "\", " + pref.value + ");\n";
}

// Matching the name inside its quotes keeps "startup.homepage_welcome_url" from also catching the
// ".additional" line. Any line that names one of these preferences in quotes is dropped, even a
// comment.
bool isOurs(const QByteArray& line) {
    for (const Pref& pref : kPrefs) {
        if (line.contains(QByteArray("\"") + pref.name + "\"")) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool PrepareFirefoxProfile(const QString& profileDir) {
    // mkpath also succeeds when the directory already exists.
    if (!QDir().mkpath(profileDir)) {
        return false;
    }
    QFile::setPermissions(profileDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = QDir(profileDir).filePath(QStringLiteral("user.js"));
    QByteArray content;
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly)) {
        // Blank lines are dropped, and the other kept lines stay in their order ahead of the
        // tool's lines. A last line without a newline gets one.
        for (const QByteArray& line : existing.readAll().split('\n')) {
            if (!line.trimmed().isEmpty() && !isOurs(line)) {
                content += line + '\n';
            }
        }
    }
    for (const Pref& pref : kPrefs) {
        content += prefLine(pref);
    }
    // QSaveFile writes to a temporary file and replaces user.js only on commit. A failed write
    // leaves the old file as it was.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() &&
           file.commit();
}

}  // namespace pylon
