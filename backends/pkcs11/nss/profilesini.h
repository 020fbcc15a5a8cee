#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace pylonnss {

// One [Profile...] section of a Firefox or Thunderbird profiles.ini.
struct ProfileEntry {
    QString name;
    QString path;
    bool relative = true;
};

struct ProfileList {
    QList<ProfileEntry> profiles;  // at most the limit given, in file order
    bool truncated = false;        // more profiles followed than the limit
};

// Reads the text of a profiles.ini: sections, key=value lines, comments.
// Sections without a Path are left out.
ProfileList parseProfilesIni(const QByteArray& text, int limit);

}  // namespace pylonnss
