#include "nssplacestest.h"

#include "nssfixture.h"
#include "nssregistration.h"
#include "store/certgen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStandardPaths>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nssfixture;

namespace {

// Where each kind of database lives, below the world's folder ($HOME is
// home/, $XDG_CONFIG_HOME config/).
const QMap<QString, QString> kPlaces = {
    {"xdg", "home/.local/share/pki/nssdb"},
    {"pki", "home/.pki/nssdb"},
    {"firefox-xdg", "config/mozilla/firefox/p1.xdg"},
    {"firefox", "home/.mozilla/firefox/p2.default"},
    {"legacy", "home/.mozilla/firefox/p3.legacy"},
    {"esr", "home/.mozilla/firefox-esr/p4.esr"},
    {"thunderbird", "home/.thunderbird/p5.mail"},
    {"snap", "home/snap/firefox/common/.mozilla/firefox/p6.snap"},
    {"flatpak", "home/.var/app/org.mozilla.firefox/config/mozilla/firefox/p7.flatpak"},
    // The profile of the Firefox Pylon drives (made by the tool, in no profiles.ini).
    {"pylon-firefox", "home/.cache/pylon/firefox-profile"},
};

QString placeDir(const P11World& world, const QString& key) {
    return world.dir() + QLatin1Char('/') + kPlaces.value(key);
}

// Each profile folder with its database, and a profiles.ini per place
// naming them (by the folder's last part). "pylon-firefox-new" is the tool's
// Firefox profile as the tool prepares it, before Firefox ever ran: no database.
bool makeHome(const P11World& world, const QStringList& keys) {
    QMap<QString, QByteArray> inis;
    int number = 0;
    for (const QString& key : keys) {
        if (key == "pylon-firefox-new") {
            if (!QDir().mkpath(placeDir(world, "pylon-firefox"))) {
                return false;
            }
            continue;
        }
        const QString dir = placeDir(world, key);
        if (key == "legacy") {
            if (!writeFile(dir + "/cert8.db", QByteArray(4096, '\0'))) {
                return false;
            }
        } else if (!makeDatabase(dir)) {
            return false;
        }
        if (key != "xdg" && key != "pki" && key != "pylon-firefox") {
            QByteArray& ini = inis[QFileInfo(dir).absolutePath()];
            ini += QStringLiteral("[Profile%1]\nName=%2\nIsRelative=1\nPath=%3\n\n")
                       .arg(number++)
                       .arg(key, QFileInfo(dir).fileName())
                       .toUtf8();
        }
    }
    for (auto it = inis.begin(); it != inis.end(); ++it) {
        if (!writeFile(it.key() + "/profiles.ini",
                       "[General]\nStartWithLastProfile=1\n\n" + it.value())) {
            return false;
        }
    }
    return true;
}

QByteArray userCertificates(const QString& dir) {
    QByteArray out;
    run("certutil", {"-L", "-d", "sql:" + dir}, &out);
    return out;
}

QString recordPath(const P11World& world) {
    return world.home() + "/.local/state/pylon/nss-modules";
}

// What lies at path: the kind of file and, for a regular one, its bytes.
QByteArray fingerprint(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return "missing";
    }
    QByteArray out = QByteArray::number(st.st_mode & S_IFMT);
    if (S_ISLNK(st.st_mode)) {
        out += " -> " + QFile::symLinkTarget(path).toUtf8();
    } else if (S_ISREG(st.st_mode)) {
        QFile file(path);
        out += ' ' + (file.open(QIODevice::ReadOnly) ? file.readAll() : "unreadable");
    }
    return out;
}

QString kTrust() {
    return QStringLiteral("/usr/lib/x86_64-linux-gnu/pkcs11/p11-kit-trust.so");
}

bool reportHas(const QString& report, const QString& text) {
    return report.contains(text);
}

}  // namespace

void NssPlacesTest::init() {
    if (P11World::softHsmModule().isEmpty()) {
        QSKIP("SoftHSM2 is not installed (scripts/install-deps.sh installs it)");
    }
    if (QStandardPaths::findExecutable(QStringLiteral("modutil")).isEmpty()) {
        QSKIP("modutil is not installed (libnss3-tools)");
    }
}

void NssPlacesTest::homeFolders_data() {
    QTest::addColumn<QStringList>("home");      // places with a database before the start
    QTest::addColumn<QStringList>("listed");    // places that get the module
    QTest::addColumn<QStringList>("reported");  // "Not registered in ..." lines, as parts
    QTest::newRow("fresh home") << QStringList{} << QStringList{"xdg"} << QStringList{};
    QTest::newRow("only the data folder's database, with a user certificate")
        << QStringList{"xdg"} << QStringList{"xdg"} << QStringList{};
    QTest::newRow("only ~/.pki/nssdb") << QStringList{"pki"} << QStringList{"pki"} << QStringList{};
    // Chromium reads ~/.pki/nssdb whenever it exists: the other is not its own.
    QTest::newRow("both") << QStringList{"xdg", "pki"} << QStringList{"pki"} << QStringList{};
    QTest::newRow("every profile place")
        << QStringList{"xdg", "firefox-xdg", "firefox", "legacy",
                       "esr", "thunderbird", "snap",    "flatpak"}
        << QStringList{"xdg", "firefox-xdg", "firefox", "esr", "thunderbird"}
        << QStringList{"Firefox profile legacy: legacy (dbm) database, left alone",
                       "Firefox (snap) profile snap: this browser runs as a snap and cannot "
                       "reach the token through Pylon (see docs/real-tokens.md",
                       "Firefox (Flatpak) profile flatpak: this browser runs as a Flatpak and "
                       "cannot reach the token through Pylon (see docs/real-tokens.md)"};
    // Pylon's own Firefox profile counts once the tool made its folder (it
    // drives Firefox); its database is made when Firefox never ran yet.
    QTest::newRow("Pylon's Firefox profile, before Firefox first ran")
        << QStringList{"pylon-firefox-new"} << QStringList{"xdg", "pylon-firefox"} << QStringList{};
    QTest::newRow("Pylon's Firefox profile with its database, a user's Firefox beside it")
        << QStringList{"pylon-firefox", "firefox"} << QStringList{"xdg", "pylon-firefox", "firefox"}
        << QStringList{};
}

void NssPlacesTest::homeFolders() {
    QFETCH(QStringList, home);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, reported);
    P11World world;
    const QByteArray reader = bankToken(world);
    QVERIFY(!reader.isEmpty());
    QVERIFY(makeHome(world, home));
    // The user's own certificate in the data folder's database.
    const QString xdg = placeDir(world, "xdg");
    if (home.contains("xdg")) {
        tokensim::CertRequest request;
        request.commonName = QStringLiteral("User Own");
        QVERIFY(writeFile(world.dir() + "/own.der", tokensim::generateCertificate(request)));
        QVERIFY(run("certutil", {"-A", "-d", "sql:" + xdg, "-n", "User Own", "-t", ",,", "-i",
                                 world.dir() + "/own.der"}));
    }

    const Loaded loaded = loadCertificates(world, reader);
    QCOMPARE(loaded.result, PY_OK);
    QVERIFY2(loaded.report.startsWith("Certificates registered from Bank Key\nclient: Alice Bank"),
             qPrintable(loaded.report));
    const QStringList lines = loaded.report.split('\n').mid(2);
    QCOMPARE(lines.size(), reported.size());
    for (const QString& part : reported) {
        QVERIFY2(reportHas(loaded.report, "Not registered in " + part), qPrintable(loaded.report));
    }
    for (auto it = kPlaces.begin(); it != kPlaces.end(); ++it) {
        const QString dir = placeDir(world, it.key());
        if (!QFileInfo::exists(dir + "/cert9.db")) {
            QVERIFY2(!listed.contains(it.key()), qPrintable(it.key()));
            continue;
        }
        const QByteArray modules = nssfixture::modules(dir);
        QVERIFY2(modules.contains(PylonModule) == listed.contains(it.key()),
                 qPrintable(it.key() + ": " + modules));
    }
    QCOMPARE(QFileInfo::exists(world.home() + "/.pki"), home.contains("pki"));
    // The tool's Firefox profile is never made by the registration.
    QCOMPARE(QFileInfo::exists(placeDir(world, "pylon-firefox")),
             home.contains("pylon-firefox") || home.contains("pylon-firefox-new"));

    P11_RESOLVE(world, CSPUnAllIECert);
    QCOMPARE(CSPUnAllIECert(), PY_OK);
    for (const QString& key : listed) {
        QVERIFY2(!modules(placeDir(world, key)).contains(PylonModule), qPrintable(key));
    }
    QVERIFY(!QFileInfo::exists(recordPath(world)));
    if (home.contains("xdg")) {
        QVERIFY2(userCertificates(xdg).contains("User Own"), userCertificates(xdg).constData());
    }
    QCOMPARE(QFileInfo::exists(world.home() + "/.pki"), home.contains("pki"));
}

void NssPlacesTest::faultyFiles_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("path");      // below the world's folder
    QTest::addColumn<bool>("registered");   // the call still succeeds
    QTest::addColumn<QString>("reported");  // part of the report (empty: none expected)
    const QString profiles = "home/.mozilla/firefox/profiles.ini";
    const QString profile = "home/.mozilla/firefox/p2.default";
    QTest::newRow("FIFO at profiles.ini")
        << "fifo" << profiles << true
        << "Firefox profiles (%1/" + profiles + "): refused: this is a named pipe";
    QTest::newRow("FIFO at a profile's pkcs11.txt")
        << "fifo" << profile + "/pkcs11.txt" << true
        << "Firefox profile firefox: pkcs11.txt: refused: this is a named pipe";
    QTest::newRow("FIFO at Chromium's key4.db")
        << "fifo"
        << "home/.local/share/pki/nssdb/key4.db" << true
        << "Chromium: key4.db: refused: this is a named pipe";
    // Nothing may be added that the record could not take back.
    QTest::newRow("FIFO at the record")
        << "fifo"
        << "home/.local/state/pylon/nss-modules" << false << QString();
    QTest::newRow("link at the record")
        << "link"
        << "home/.local/state/pylon/nss-modules" << false << QString();
    QTest::newRow("huge pkcs11.txt")
        << "huge" << profile + "/pkcs11.txt" << true
        << "Firefox profile firefox: pkcs11.txt is larger than 256 KB, left alone";
    QTest::newRow("huge profiles.ini")
        << "huge" << profiles << true
        << "Firefox profiles (%1/" + profiles + "): larger than 1 MB, not followed";
    QTest::newRow("150 profiles") << "many" << profiles << true
                                  << "Firefox profiles (%1/" + profiles +
                                         "): more than 100 profiles, the rest not followed";
    if (::geteuid() != 0) {  // root reads every folder
        QTest::newRow("unreadable profile folder")
            << "unreadable" << profile << true
            << "Firefox profile firefox: cannot use the folder: Permission denied";
    }
}

// Nothing blocks on a file that is no regular file or grows beyond reason:
// it is named in the report, left as it was, and the others get the module.
void NssPlacesTest::faultyFiles() {
    QFETCH(QString, fault);
    QFETCH(QString, path);
    QFETCH(bool, registered);
    QFETCH(QString, reported);
    P11World world;
    const QByteArray reader = bankToken(world);
    QVERIFY(!reader.isEmpty());
    QVERIFY(makeHome(world, {"xdg", "firefox"}));
    const QString target = world.dir() + QLatin1Char('/') + path;
    const QString outside = world.dir() + "/user-file";
    if (fault == "fifo") {
        QVERIFY(makeFifo(target));
    } else if (fault == "link") {
        QVERIFY(writeFile(outside, "the user's own lines\n"));
        QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
        QVERIFY(QFile::link(outside, target));
    } else if (fault == "huge") {
        // The file's own lines first (a real module list), then comments.
        QByteArray bytes;
        QFile existing(target);
        if (existing.open(QIODevice::ReadOnly)) {
            bytes = existing.readAll();
        }
        const QByteArray comment = "# " + QByteArray(77, 'x') + '\n';
        while (bytes.size() < 1100 * 1024) {
            bytes += comment;
        }
        QVERIFY(writeFile(target, bytes));
    } else if (fault == "many") {
        QByteArray ini = "[General]\nStartWithLastProfile=1\n\n";
        for (int i = 0; i < 150; ++i) {
            ini += QStringLiteral("[Profile%1]\nName=n%1\nIsRelative=1\nPath=none%1\n\n")
                       .arg(i)
                       .toUtf8();
        }
        QVERIFY(writeFile(target, ini));
    } else if (fault == "unreadable") {
        QVERIFY(QFile::setPermissions(target, QFileDevice::WriteOwner));
    }
    const QByteArray before = fingerprint(target);

    auto call = std::async(std::launch::async, [&] { return loadCertificates(world, reader); });
    if (call.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        // Be the other end of the pipe (O_RDWR never blocks) until the
        // blocked call gets through, so the suite can go on; then fail.
        while (call.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            const int fd = ::open(QFile::encodeName(target).constData(), O_RDWR | O_NONBLOCK);
            if (fd >= 0) {
                char drain[4096];
                while (::read(fd, drain, sizeof drain) > 0) {
                }
                ::close(fd);
            }
        }
        QFAIL("the registration blocked on the file");
    }
    const Loaded loaded = call.get();
    if (fault == "unreadable") {
        QFile::setPermissions(
            target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QCOMPARE(loaded.result == PY_OK, registered);
    if (!reported.isEmpty()) {
        const QString line = "Not registered in " + QString(reported).replace("%1", world.dir());
        QVERIFY2(reportHas(loaded.report, line), qPrintable(loaded.report));
    }
    if (fault == "many") {
        // One line for the hundred profiles without a database, after three named.
        QVERIFY2(
            reportHas(loaded.report, "97 more databases: no database yet (start the browser once)"),
            qPrintable(loaded.report));
    }
    QCOMPARE(fingerprint(target), before);
    // A database nothing was wrong with.
    const QString healthy = placeDir(world, path.contains("nssdb") ? "firefox" : "xdg");
    QCOMPARE(modules(healthy).contains(PylonModule), registered);

    P11_RESOLVE(world, CSPUnAllIECert);
    QCOMPARE(CSPUnAllIECert(), PY_OK);
    QCOMPARE(fingerprint(target), before);
    QVERIFY(!modules(healthy).contains(PylonModule));
    if (fault == "link") {
        QCOMPARE(fingerprint(outside), QByteArray("32768 the user's own lines\n"));
    }
}

void NssPlacesTest::handMadeRecord_data() {
    QTest::addColumn<QString>("userModule");  // what the user listed in the database
    QTest::addColumn<QString>("userLibrary");
    QTest::addColumn<QString>("line");  // the record line, with {db}, {library}, {home}
    QTest::addColumn<bool>("stays");    // the user's module is still listed afterwards
    const QString pair = PYLON_PASSTHROUGH_P11;
    QTest::newRow("a folder without a database")
        << QString() << QString() << "{home}\tPylon token module\t{library}" << false;
    QTest::newRow("a module the user named")
        << "Hand Listed" << pair << "{db}\tHand Listed\t{library}" << true;
    QTest::newRow("Pylon's name for another library")
        << "Pylon token module" << kTrust() << "{db}\tPylon token module\t{library}" << true;
    QTest::newRow("a relative database path")
        << "Pylon token module" << pair << "nssdb\tPylon token module\t{library}" << true;
}

// The record is trusted only for what Pylon could have written there: every
// other line goes, and nothing is created or removed for it.
void NssPlacesTest::handMadeRecord() {
    QFETCH(QString, userModule);
    QFETCH(QString, userLibrary);
    QFETCH(QString, line);
    QFETCH(bool, stays);
    if (!QFileInfo::exists(kTrust())) {
        QSKIP("p11-kit-modules is not installed");
    }
    P11World world;
    QVERIFY(!bankToken(world).isEmpty());
    const QString db = placeDir(world, "xdg");
    QVERIFY(makeDatabase(db));
    if (!userModule.isEmpty()) {
        QVERIFY(run("modutil", {"-force", "-dbdir", "sql:" + db, "-add", userModule, "-libfile",
                                userLibrary}));
    }
    QVERIFY(writeFile(recordPath(world), QString(line)
                                                 .replace("{db}", db)
                                                 .replace("{library}", PYLON_PASSTHROUGH_P11)
                                                 .replace("{home}", world.home())
                                                 .toUtf8() +
                                             '\n'));

    P11_RESOLVE(world, CSPUnAllIECert);
    QCOMPARE(CSPUnAllIECert(), PY_OK);
    QVERIFY(!QFileInfo::exists(recordPath(world)));
    if (!userModule.isEmpty()) {
        QVERIFY2(modules(db).contains(userModule.toUtf8()) == stays, modules(db).constData());
    }
    for (const char* file : {"cert9.db", "key4.db", "pkcs11.txt"}) {
        QVERIFY2(!QFileInfo::exists(world.home() + '/' + file), file);
    }
}

// After a crash the user takes Pylon's module away by hand but leaves the
// record: the next withdrawal forgets the line, so the same name listed
// later by the user stays.
void NssPlacesTest::moduleRemovedByHandIsForgotten() {
    P11World world;
    const QByteArray reader = bankToken(world);
    QVERIFY(!reader.isEmpty());
    const QString db = placeDir(world, "xdg");
    QCOMPARE(loadCertificates(world, reader).result, PY_OK);
    QVERIFY(QFileInfo::exists(recordPath(world)));
    QVERIFY(run("modutil", {"-force", "-dbdir", "sql:" + db, "-delete", PylonModule}));
    P11_RESOLVE(world, CSPUnAllIECert);
    QCOMPARE(CSPUnAllIECert(), PY_OK);
    QVERIFY(!QFileInfo::exists(recordPath(world)));

    QVERIFY(run("modutil", {"-force", "-dbdir", "sql:" + db, "-add", PylonModule, "-libfile",
                            PYLON_PASSTHROUGH_P11}));
    QCOMPARE(CSPUnAllIECert(), PY_OK);
    QVERIFY2(modules(db).contains(PylonModule), modules(db).constData());
}

// The work ends between two databases once a stop is asked for.
void NssPlacesTest::stopsBetweenDatabases() {
    P11World world;
    QVERIFY(makeHome(world, {"firefox", "esr"}));
    const QString chromium = placeDir(world, "xdg");
    // Asked for as soon as the first database (Chromium's, made now) is done.
    const auto stop = [&] { return QFileInfo::exists(chromium + "/pkcs11.txt"); };
    const pylonnss::Registration done =
        pylonnss::registerModule(world.home(), PYLON_PASSTHROUGH_P11, {}, stop);
    QVERIFY(done.listed);
    QVERIFY(modules(chromium).contains(PylonModule));
    QVERIFY(!modules(placeDir(world, "firefox")).contains(PylonModule));
    QVERIFY(!modules(placeDir(world, "esr")).contains(PylonModule));
    QCOMPARE(pylonnss::withdrawModules(), QStringList());
    QVERIFY(!modules(chromium).contains(PylonModule));
}
