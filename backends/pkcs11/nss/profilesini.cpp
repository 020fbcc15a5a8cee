/*
 * Parses a profiles.ini line by line, collecting Path, Name and IsRelative from each section whose
 * name starts with "profile" in any case. finish() closes the current section at each header and
 * at the end of the text. A section is kept only with a non-empty Path, and its name defaults to
 * that path. Once limit profiles are kept, the next one with a path sets truncated and parsing
 * stops.
 */
#include "profilesini.h"

namespace pylonnss {

ProfileList parseProfilesIni(const QByteArray& text, int limit) {
    ProfileList out;
    ProfileEntry current;
    bool inProfile = false;
    auto finish = [&] {
        if (inProfile && !current.path.isEmpty()) {
            if (out.profiles.size() < limit) {
                if (current.name.isEmpty()) {
                    current.name = current.path;
                }
                out.profiles.append(current);
            } else {
                out.truncated = true;
            }
        }
        current = {};
    };
    for (const QByteArray& raw : text.split('\n')) {
        if (out.truncated) {
            break;
        }
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[') && line.endsWith(']')) {
            finish();
            // [General] and [Install...] name no profile.
            inProfile = line.mid(1, line.size() - 2).toLower().startsWith("profile");
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // Key lines outside a profile section, or with nothing before '=', are ignored. A repeated
        // key overrides the earlier value.
        if (!inProfile || eq <= 0) {
            continue;
        }
        const QByteArray key = line.left(eq).trimmed();
        const QString value = QString::fromUtf8(line.mid(eq + 1).trimmed());
        if (key == "Path") {
            current.path = value;
        } else if (key == "Name") {
            current.name = value;
        } else if (key == "IsRelative") {
            // A value that is not a number reads as 0, which makes the path absolute.
            current.relative = value.toInt() != 0;
        }
    }
    finish();
    return out;
}

}  // namespace pylonnss
