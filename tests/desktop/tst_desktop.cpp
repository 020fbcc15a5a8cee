// How the tool settles into a desktop without a window: the command line
// read before any display, the configuration places, URLSet.ini's place and
// the user's autostart entry.
#include "app/commandline.h"
#include "ini/cprofile.h"
#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Parent folders are made first; a failed mkpath shows up as a failed open. True only when every
// byte was written.
bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A missing file reads as an empty array, the same value the data rows use for no entry.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A world of four places: the executable's folder ("exe"), the user's
// configuration ("home") and two system ones ("sys1", "sys2").
struct Places {
    // Each Places has its own temporary root, removed with it.
    QTemporaryDir root;
    QString dir(const QString& name) const { return root.filePath(name); }
    // Only names the executable; the file itself is never created, only its folder is used.
    QString exe() const { return dir(QStringLiteral("exe/pylon")); }
    // Passed to CProfile and Autostart in this order; configPlace expects it as the lookup order
    // after the executable's folder.
    QStringList configDirs() const {
        return {dir(QStringLiteral("home")), dir(QStringLiteral("sys1")),
                dir(QStringLiteral("sys2"))};
    }
    // "exe" puts the file beside the executable, any other place under pylon/.
    QString fileIn(const QString& place, const QString& name) const {
        // fileIn("exe", "pylon.ini") gives root/exe/pylon.ini, fileIn("sys1", "pylon.ini") gives
        // root/sys1/pylon/pylon.ini.
        return place == QLatin1String("exe") ? dir(QStringLiteral("exe/")) + name
                                             : dir(place) + QStringLiteral("/pylon/") + name;
    }
    CProfile profile() const { return CProfile(exe(), configDirs()); }
};

}  // namespace

class TestDesktop : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        // The action is kept as an int, a type QTest columns take without a metatype declaration
        // for the enum.
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("exitCode");
        // A substring of the text; QString::contains of "" is true, so rows with "" check nothing
        // of the text.
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("show");
        using A = pylon::CommandLine::Action;
        QTest::newRow("nothing: run")
            << QStringList{"/usr/bin/pylon"} << int(A::Run) << 0 << "" << false;
        QTest::newRow("--help") << QStringList{"/usr/bin/pylon", "--help"} << int(A::Help) << 0
                                << "Usage: pylon [options]" << false;
        QTest::newRow("-h lists --version")
            << QStringList{"pylon", "-h"} << int(A::Help) << 0 << "--version" << false;
        // The literal joins "pylon " to PYLON_VERSION at compile time.
        QTest::newRow("--version") << QStringList{"./pylon", "--version"} << int(A::Version) << 0
                                   << "pylon " PYLON_VERSION << false;
        QTest::newRow("-v") << QStringList{"pylon", "-v"} << int(A::Version) << 0 << PYLON_VERSION
                            << false;
        // Help is expected regardless of where --version stands.
        QTest::newRow("help wins over version") << QStringList{"pylon", "--version", "--help"}
                                                << int(A::Help) << 0 << "Usage:" << false;
        QTest::newRow("unknown option")
            << QStringList{"pylon", "--verbose"} << int(A::Refuse) << 2 << "'verbose'" << false;
        // Short options are not grouped: "-hv" is refused as one unknown name.
        QTest::newRow("compacted letters are not options")
            << QStringList{"pylon", "-hv"} << int(A::Refuse) << 2 << "'hv'" << false;
        QTest::newRow("an argument") << QStringList{"pylon", "file.txt"} << int(A::Refuse) << 2
                                     << "unexpected argument 'file.txt'" << false;
        // Qt's own options leave the action at Run with exit code 0.
        QTest::newRow("Qt's option with its value")
            << QStringList{"pylon", "-platform", "offscreen"} << int(A::Run) << 0 << "" << false;
        QTest::newRow("Qt's option, value joined")
            << QStringList{"pylon", "--style=Fusion", "-reverse"} << int(A::Run) << 0 << ""
            << false;
        QTest::newRow("--show runs with the window")
            << QStringList{"pylon", "--show"} << int(A::Run) << 0 << "" << true;
        QTest::newRow("--show beside Qt's options")
            << QStringList{"pylon", "-platform", "xcb", "--show"} << int(A::Run) << 0 << "" << true;
        QTest::newRow("--help names --show")
            << QStringList{"pylon", "--help", "--show"} << int(A::Help) << 0 << "--show" << false;
        QTest::newRow("--show with an argument")
            << QStringList{"pylon", "--show", "x"} << int(A::Refuse) << 2 << "'x'" << false;
        // This row's text names "platform", which the check below allows only for Refuse.
        QTest::newRow("Qt's option without its value")
            << QStringList{"pylon", "-platform"} << int(A::Refuse) << 2 << "platform" << false;
    }
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, action);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(bool, show);
        // args includes the program at index 0, given as "/usr/bin/pylon", "./pylon" or "pylon".
        const pylon::CommandLine result = pylon::parseCommandLine(args);
        QCOMPARE(int(result.action), action);
        QCOMPARE(result.show, show);
        QCOMPARE(result.exitCode, exitCode);
        QVERIFY2(result.text.contains(said), qPrintable(result.text));
        // Qt's options pass through silently: they are not advertised.
        QVERIFY(!result.text.contains(QLatin1String("platform")) ||
                result.action == pylon::CommandLine::Action::Refuse);
    }

    void configPlace_data() {
        // Each named place gets a minimal pylon.ini holding "[Module]\n".
        QTest::addColumn<QStringList>("present");  // places holding pylon.ini
        QTest::addColumn<QString>("winner");       // "" when none
        QTest::newRow("beside the executable wins over all")
            << QStringList{"exe", "home", "sys1"} << "exe";
        QTest::newRow("the user's before the system's") << QStringList{"home", "sys1"} << "home";
        QTest::newRow("system places in order") << QStringList{"sys1", "sys2"} << "sys1";
        QTest::newRow("the last system place") << QStringList{"sys2"} << "sys2";
        QTest::newRow("none") << QStringList{} << "";
    }
    void configPlace() {
        QFETCH(QStringList, present);
        QFETCH(QString, winner);
        Places places;
        for (const QString& place : present) {
            QVERIFY(writeFile(places.fileIn(place, QStringLiteral("pylon.ini")), "[Module]\n"));
        }
        const CProfile profile = places.profile();
        // An empty QString when no place has pylon.ini.
        QCOMPARE(profile.ConfigPath(),
                 winner.isEmpty() ? QString() : places.fileIn(winner, QStringLiteral("pylon.ini")));
        // The places named when none is found, in the order looked at.
        QCOMPARE(
            profile.ConfigCandidates(),
            (QStringList{places.fileIn("exe", "pylon.ini"), places.fileIn("home", "pylon.ini"),
                         places.fileIn("sys1", "pylon.ini"), places.fileIn("sys2", "pylon.ini")}));
    }

    void urlSetPlace_data() {
        // The place of pylon.ini makes the run portable ("exe") or installed (any other).
        QTest::addColumn<QString>("config");       // the place of pylon.ini
        QTest::addColumn<QStringList>("present");  // places holding URLSet.ini
        QTest::addColumn<QString>("winner");
        QTest::newRow("portable: beside it, even when the user has one")
            << "exe" << QStringList{"home"} << "exe";
        // The URLSet.ini beside the executable is ignored when pylon.ini is a system one, so
        // sys2's wins.
        QTest::newRow("installed: the administrator's when the user has none")
            << "sys1" << QStringList{"exe", "sys2"} << "sys2";
        QTest::newRow("installed: the user's over the administrator's")
            << "sys1" << QStringList{"home", "sys1"} << "home";
        // The user's path is named although no file exists there.
        QTest::newRow("installed, no list anywhere: the user's to create")
            << "sys1" << QStringList{} << "home";
        QTest::newRow("the user's pylon.ini, the system's list")
            << "home" << QStringList{"sys1"} << "sys1";
    }
    void urlSetPlace() {
        QFETCH(QString, config);
        QFETCH(QStringList, present);
        QFETCH(QString, winner);
        Places places;
        QVERIFY(writeFile(places.fileIn(config, QStringLiteral("pylon.ini")), "[Module]\n"));
        for (const QString& place : present) {
            QVERIFY(writeFile(places.fileIn(place, QStringLiteral("URLSet.ini")), "[Setting]\n"));
        }
        // winner is never empty in these rows, so a path is always compared.
        QCOMPARE(places.profile().UrlSetPath(),
                 places.fileIn(winner, QStringLiteral("URLSet.ini")));
    }

    void configDirs_data() {
        // Stands for XDG_CONFIG_HOME; configDirs for XDG_CONFIG_DIRS, installed for the build's
        // own system folder.
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("configDirs");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QStringList>("expected");
        // Empty values fall back to /home/u/.config and /etc/xdg; the installed /etc/xdg equals
        // the default and is expected once only.
        QTest::newRow("defaults") << ""
                                  << ""
                                  << "/etc/xdg" << QStringList{"/home/u/.config", "/etc/xdg"};
        // "/a:/b/" splits at ':' and loses the trailing slash; the installed place comes last.
        QTest::newRow("set, installed place last")
            << "/cfg"
            << "/a:/b/"
            << "/usr/local/etc/xdg" << QStringList{"/cfg", "/a", "/b", "/usr/local/etc/xdg"};
        // "cfg" is relative, so the home default is used; "rel" and the empty entries are dropped,
        // and the installed "/a" is not repeated.
        QTest::newRow("relative entries are ignored")
            << "cfg"
            << "rel:/a::"
            << "/a" << QStringList{"/home/u/.config", "/a"};
        // With no absolute system entry the default /etc/xdg is used; an empty installed place
        // adds nothing.
        QTest::newRow("only relative system entries: the default")
            << "/cfg"
            << "x"
            << "" << QStringList{"/cfg", "/etc/xdg"};
    }
    void configDirs() {
        QFETCH(QString, configHome);
        QFETCH(QString, configDirs);
        QFETCH(QString, installed);
        QFETCH(QStringList, expected);
        QCOMPARE(CProfile::configDirs(configHome, configDirs, QStringLiteral("/home/u"), installed),
                 expected);
    }

    void autostartState_data() {
        QTest::addColumn<QByteArray>("user");    // "" for no entry
        QTest::addColumn<QByteArray>("system");  // "" for no entry
        QTest::addColumn<bool>("enabled");
        // A plain entry that starts pylon.
        const QByteArray starts = "[Desktop Entry]\nType=Application\nExec=pylon\n";
        // Hidden=true in [Desktop Entry] keeps an entry from starting.
        const QByteArray hidden = "[Desktop Entry]\nType=Application\nHidden=true\n";
        // Turned off by the GNOME key instead of Hidden.
        const QByteArray off = "[Desktop Entry]\nExec=pylon\nX-GNOME-Autostart-enabled=false\n";
        // Hidden=true sits under a [Desktop Action x] group, before [Desktop Entry].
        const QByteArray otherGroup = "[Desktop Action x]\nHidden=true\n[Desktop Entry]\nExec=p\n";
        QTest::newRow("none") << QByteArray() << QByteArray() << false;
        QTest::newRow("the user's") << starts << QByteArray() << true;
        QTest::newRow("the system's") << QByteArray() << starts << true;
        // A user entry of the same name overrides the system one.
        QTest::newRow("the user's hides the system's") << hidden << starts << false;
        QTest::newRow("the user's turned off (GNOME)") << off << starts << false;
        // The user's starting entry wins over a hidden system one.
        QTest::newRow("the user's starts a hidden system one") << starts << hidden << true;
        QTest::newRow("Hidden of another group does not count")
            << otherGroup << QByteArray() << true;
    }
    void autostartState() {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, system);
        QFETCH(bool, enabled);
        Places places;
        // The user's entry lives in the first config dir (home), the system one in the last
        // (sys2).
        const QString userEntry = places.dir("home") + QStringLiteral("/autostart/pylon.desktop");
        const QString systemEntry = places.dir("sys2") + QStringLiteral("/autostart/pylon.desktop");
        if (!user.isEmpty()) {
            QVERIFY(writeFile(userEntry, user));
        }
        if (!system.isEmpty()) {
            QVERIFY(writeFile(systemEntry, system));
        }
        const pylon::Autostart autostart(places.configDirs(), places.exe());
        QCOMPARE(autostart.userEntryPath(), userEntry);
        QCOMPARE(autostart.isEnabled(), enabled);

        // Either way the switch lands where it was asked to, and touches only
        // the user's own entry.
        for (const bool on : {!enabled, enabled}) {
            // First to the opposite state, then back, so each row switches both ways; the system
            // file, or its absence read as empty, must stay as it was.
            QVERIFY(autostart.setEnabled(on));
            QCOMPARE(autostart.isEnabled(), on);
            QCOMPARE(readFile(systemEntry), system);
        }
    }

    // Turning it off removes the user's entry unless a system entry would
    // start the tool anyway; then the user's entry hides it.
    void autostartOffLeavesTheLeastBehind_data() {
        // The system entry is put in sys1, the first system place.
        QTest::addColumn<bool>("systemEntry");
        QTest::newRow("no system entry: the file goes") << false;
        QTest::newRow("a system entry: a hiding file stays") << true;
    }
    void autostartOffLeavesTheLeastBehind() {
        QFETCH(bool, systemEntry);
        Places places;
        if (systemEntry) {
            QVERIFY(writeFile(places.dir("sys1") + QStringLiteral("/autostart/pylon.desktop"),
                              "[Desktop Entry]\nType=Application\nExec=pylon\n"));
        }
        const pylon::Autostart autostart(places.configDirs(), places.exe());
        QVERIFY(autostart.setEnabled(true));
        const QByteArray written = readFile(autostart.userEntryPath());
        // Bounded by line breaks so the Exec value must be exactly the executable path, not merely
        // begin with it.
        QVERIFY2(written.contains("\nExec=" + places.exe().toUtf8() + "\n"), written.constData());
        QVERIFY(autostart.setEnabled(false));
        // After off, the file stays only when a system entry needs hiding.
        QCOMPARE(QFile::exists(autostart.userEntryPath()), systemEntry);
        if (systemEntry) {
            QVERIFY(readFile(autostart.userEntryPath()).contains("\nHidden=true\n"));
        }
    }

    void autostartUnwritable() {
        Places places;
        // A file where the autostart folder belongs.
        QVERIFY(writeFile(places.dir("home") + QStringLiteral("/autostart"), "x"));
        // The autostart path is a file, so its folder cannot be made.
        const pylon::Autostart autostart(places.configDirs(), places.exe());
        // Must be set before the call that warns; QTest also fails the test when the expected
        // warning never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot create the folder"));
        QVERIFY(!autostart.setEnabled(true));
        QVERIFY(!autostart.isEnabled());
    }

    // A link under the user's entry is never written through and never
    // left standing for its target: on replaces it by an entry of our own,
    // off removes it and hides a system entry it pointed at; a target that
    // starts the tool from the autostart folder under its own name is left
    // alone and off says it failed.
    void autostartNeverWritesThroughALink_data() {
        // Resolved with places.dir(), so "sys1/autostart/pylon.desktop" is the system entry
        // itself.
        QTest::addColumn<QString>("target");  // relative to the places' root
        QTest::addColumn<bool>("on");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("userEntry");  // "ours", "hiding" or "none"
        QTest::addColumn<bool>("enabledAfter");
        QTest::newRow("on: a file elsewhere")
            << "elsewhere/notes.desktop" << true << true << "ours" << true;
        // A target ending in "gone" is never created, leaving a dangling link.
        QTest::newRow("on: a dangling link") << "elsewhere/gone" << true << true << "ours" << true;
        QTest::newRow("off: a file elsewhere")
            << "elsewhere/notes.desktop" << false << true << "none" << false;
        QTest::newRow("off: the system entry")
            << "sys1/autostart/pylon.desktop" << false << true << "hiding" << false;
        // Expected: off returns false, no user entry remains and the target text stays as written.
        QTest::newRow("off: another autostart entry")
            << "home/autostart/mine.desktop" << false << false << "none" << false;
    }
    void autostartNeverWritesThroughALink() {
        QFETCH(QString, target);
        QFETCH(bool, on);
        QFETCH(bool, result);
        QFETCH(QString, userEntry);
        QFETCH(bool, enabledAfter);
        Places places;
        const QByteArray targetText = "[Desktop Entry]\nType=Application\nExec=pylon\n# mine\n";
        const QString targetPath = places.dir(target);
        if (!target.endsWith(QLatin1String("gone"))) {
            QVERIFY(writeFile(targetPath, targetText));
        }
        const pylon::Autostart autostart(places.configDirs(), places.exe());
        // The folder must exist before QFile::link can make the symbolic link there.
        QVERIFY(QDir().mkpath(QFileInfo(autostart.userEntryPath()).absolutePath()));
        QVERIFY(QFile::link(targetPath, autostart.userEntryPath()));

        QCOMPARE(autostart.setEnabled(on), result);
        // Every row expects the target unchanged, and the dangling one still absent: nothing is
        // written through the link.
        if (!target.endsWith(QLatin1String("gone"))) {
            QCOMPARE(readFile(targetPath), targetText);
        } else {
            QVERIFY(!QFileInfo::exists(targetPath));
        }
        const QFileInfo entry(autostart.userEntryPath());
        // Whatever the row, the user's entry path is no link afterwards.
        QVERIFY(!entry.isSymLink());
        QCOMPARE(entry.exists(), userEntry != QLatin1String("none"));
        if (userEntry == QLatin1String("ours")) {
            QVERIFY(readFile(entry.filePath()).contains("\nExec=" + places.exe().toUtf8() + "\n"));
        } else if (userEntry == QLatin1String("hiding")) {
            QVERIFY(readFile(entry.filePath()).contains("\nHidden=true\n"));
        }
        QCOMPARE(autostart.isEnabled(), enabledAfter);
    }

    void execValue_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "/usr/bin/pylon"
                               << "/usr/bin/pylon";
        QTest::newRow("space") << "/opt/my tools/pylon"
                               << "\"/opt/my tools/pylon\"";
        QTest::newRow("dollar and quote") << "/opt/a$b\"c/pylon"
                                          << "\"/opt/a\\\\$b\\\\\"c/pylon\"";
        QTest::newRow("backslash") << "/opt/a\\b/pylon"
                                   << "\"/opt/a\\\\\\\\b/pylon\"";
        QTest::newRow("percent is no field code") << "/opt/100%/pylon"
                                                  << "/opt/100%%/pylon";
        QTest::newRow("line break: no entry can name it") << "/opt/a\nb/pylon"
                                                          << "";
    }
    void execValue() {
        QFETCH(QString, program);
        QFETCH(QString, value);
        QCOMPARE(pylon::Autostart::execValue(program), value);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestDesktop)
#include "tst_desktop.moc"
