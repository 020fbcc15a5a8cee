#pragma once

#include <QString>
#include <QStringList>

namespace pylon {

// Whether a login starts the tool, after the XDG autostart rules: an entry
// "autostart/pylon.desktop" in the user's configuration directory overrides
// one of the same name in a system directory, and an entry with
// "Hidden=true" (or "X-GNOME-Autostart-enabled=false") starts nothing.
class Autostart {
public:
    // configDirs as CProfile::configDirs(): the user's first, then the
    // system's; executable is what the user's entry starts.
    Autostart(QStringList configDirs, QString executable);

    bool isEnabled() const;
    // On: writes the user's entry starting the executable. Off: removes the
    // user's entry, or, when a system entry would start the tool anyway,
    // writes a hiding one. False (and a log line) when that failed. A link
    // under the user's entry is never written through: it is replaced by an
    // entry of our own, or removed; its target is left as it was, and when
    // that is an autostart entry that still starts the tool, off is false.
    bool setEnabled(bool on) const;

    QString userEntryPath() const;
    // The Exec value for program: quoted when it holds a reserved character,
    // escaped for the desktop entry format. Empty for a program no entry can
    // name (a line break in its path).
    static QString execValue(const QString& program);

private:
    QString systemEntryPath() const;
    // Whether path is an entry in one of the autostart folders that starts.
    bool startsAtLogin(const QString& path) const;

    QStringList dirs_;
    QString executable_;
};

}  // namespace pylon
