/*
 * Adds the program's PKCS#11 module to each NSS database the user's browsers use, takes those
 * additions back later, and keeps a record file of exactly what was added. Registration and
 * withdrawal both run under one process-wide mutex, because only one NssDatabase may be open at a
 * time. A withdrawal raises withdrawalsWaiting before it takes the lock, which makes a running
 * registration stop at its next check. The record is rewritten after each change, so it matches
 * the databases even if the process ends midway.
 */
#include "nssregistration.h"

#include "addedmodules.h"
#include "nsslog.h"
#include "skipsummary.h"
#include "userdatabases.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace pylonnss {
namespace {

// NSS is opened on one database at a time in the whole process.
std::mutex nssMutex;
// Withdrawals waiting for nssMutex: a registration that holds it gives up.
std::atomic<int> withdrawalsWaiting{0};

// True when text can sit in one field of a record line.
bool fitsRecord(const QString& text) {
    return !text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n'));
}

// A record line matches a listed module only when both name and library agree; the same name on
// another library belongs to the user.
bool lists(const QList<ListedModule>& listed, const AddedModule& m) {
    return std::any_of(listed.begin(), listed.end(), [&](const ListedModule& l) {
        return l.name == m.name && sameLibrary(l.library, m.library);
    });
}

// Tries the base name, then " 2", " 3" and so on, until no listed module has it. For example, with
// the base name and " 2" taken, it returns the base name plus " 3".
QString freeName(const QList<ListedModule>& listed) {
    QString name = ModuleName;
    for (int n = 2; std::any_of(listed.begin(), listed.end(),
                                [&](const ListedModule& m) { return m.name == name; });
         ++n) {
        name = ModuleName + QStringLiteral(" %1").arg(n);
    }
    return name;
}

// Record lines for dir whose module the database no longer lists: the user
// took it away by hand. Forgotten, so that a module listed later under the
// same name stays the user's.
bool forgetRemoved(QList<AddedModule>& added, const QString& dir,
                   const QList<ListedModule>& listed) {
    // Returns whether any line was dropped, so the caller rewrites the record only then.
    const qsizetype before = added.size();
    added.removeIf([&](const AddedModule& m) {
        if (m.dir != dir || lists(listed, m)) {
            return false;
        }
        qCWarning(lcNss) << "forgetting" << m.name << "in" << dir << "- no longer listed there";
        return true;
    });
    return added.size() != before;
}

}  // namespace

// Matches the base name alone, or followed by a space and a number from 1 to 9999 without a
// leading zero, as freeName produces. Withdrawal uses this so a record line can never name a
// module outside that set.
bool isPylonModuleName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^%1( [1-9][0-9]{0,3})?$").arg(QRegularExpression::escape(ModuleName)));
    return pattern.match(name).hasMatch();
}

Registration registerModule(const QString& home, const QString& library, const TokenIdentity& token,
                            const StopRequest& stop) {
    // Held for the whole run, across every database.
    const std::lock_guard lock(nssMutex);
    // Checked before each database and by userDatabases between profile places and profiles; a
    // waiting withdrawal counts as a stop request.
    const auto stopped = [&] { return withdrawalsWaiting.load() > 0 || (stop && stop()); };
    Registration out;
    SkipSummary skips;
    // The record is read once. An unreadable record does not stop registration, but blocks adding
    // new modules, because they could not be withdrawn later.
    const Record record = readAddedModules();
    if (!record.problem.isEmpty()) {
        qCWarning(lcNss) << "cannot use" << addedModulesPath() << "-" << record.problem;
    }
    QList<AddedModule> added = record.modules;
    bool certificatesRead = false;
    for (const UserDatabase& db : userDatabases(home, stopped)) {
        if (stopped()) {
            qCWarning(lcNss) << "registration stopped before" << db.dir;
            break;
        }
        auto skip = [&](const QString& why) {
            skips.add(db.name, why);
            // Every one with its folder at info level; the warnings below sum up.
            qCInfo(lcNss) << "module not listed in" << db.dir << "-" << why;
        };
        // Only sql databases are opened, plus a missing one that may be created. Refused, legacy
        // and sandboxed ones are reported with the reason databaseKind gave.
        if (db.kind != UserDatabase::Kind::Sql &&
            !(db.kind == UserDatabase::Kind::Missing && db.create)) {
            skip(db.problem);
            continue;
        }
        // Checked before opening: a path with a tab or line break could not be written into the
        // record, so the module could never be withdrawn.
        if (!fitsRecord(db.dir) || !fitsRecord(library)) {
            skip(QStringLiteral("a path with a tab or line break"));
            continue;
        }
        NssDatabase nss(db.dir, db.create);
        if (!nss.isOpen()) {
            skip(nss.problem());
            continue;
        }
        const QList<ListedModule> listed = nss.modules();
        // Done for every opened database, whether or not the module is added there.
        if (forgetRemoved(added, db.dir, listed)) {
            if (const QString problem = writeAddedModules(added); !problem.isEmpty()) {
                qCWarning(lcNss) << "cannot write" << addedModulesPath() << "-" << problem;
            }
        }
        QString name;
        if (const auto mine = nss.moduleForLibrary(library)) {
            name = mine->name;  // the user's own entry, or ours from before
        } else {
            // Only what the record can take back again is added.
            if (!record.problem.isEmpty()) {
                skip(QStringLiteral("Pylon's record cannot be used (") + record.problem +
                     QLatin1Char(')'));
                continue;
            }
            // The new name is chosen among every listed module of this database, so an existing
            // name is never reused.
            name = freeName(listed);
            if (!nss.addModule(name, library)) {
                skip(nss.problem());
                continue;
            }
            added.append({db.dir, name, library});
            // When the record cannot be written, the new module is removed again and the list
            // restored, so the database never keeps an addition the record does not name.
            if (const QString problem = writeAddedModules(added); !problem.isEmpty()) {
                added.removeLast();
                nss.deleteModule(name);
                skip(QStringLiteral("Pylon's record cannot be written (") + problem +
                     QLatin1Char(')'));
                continue;
            }
        }
        out.listed = true;
        // Certificates come from the first database where the module is listed, whether found or
        // added; later databases are not read for them.
        if (!certificatesRead) {
            out.certificates = nss.certificates(name, token);
            certificatesRead = true;
        }
    }
    // Skips are summed up by reason, and each resulting line is logged as a warning.
    out.skipped = skips.lines();
    for (const QString& line : out.skipped) {
        qCWarning(lcNss) << "module not listed in" << line;
    }
    return out;
}

QStringList withdrawModules() {
    // Incremented before waiting, so a registration holding the lock stops at its next check, and
    // decremented once the lock is held.
    ++withdrawalsWaiting;
    std::unique_lock lock(nssMutex);
    --withdrawalsWaiting;
    QStringList problems;
    const Record record = readAddedModules();
    if (!record.problem.isEmpty()) {
        qCWarning(lcNss) << "cannot use" << addedModulesPath() << "-" << record.problem;
    }
    // With no lines, an unreadable record included, nothing is opened and the record file is not
    // touched.
    if (record.modules.isEmpty()) {
        return problems;
    }
    QList<AddedModule> kept;
    // Each line is dropped, removed with its module, or kept for another try; only kept lines are
    // written back.
    for (const AddedModule& m : record.modules) {
        const auto drop = [&](const char* why) {
            qCWarning(lcNss) << "record line dropped:" << m.dir << m.name << m.library << "-"
                             << why;
        };
        if (!isPylonModuleName(m.name)) {
            drop("not a name Pylon gives its module");
            continue;
        }
        if (!QDir::isAbsolutePath(m.dir) || !QDir::isAbsolutePath(m.library)) {
            drop("not an absolute path");
            continue;
        }
        // The database directory is gone, so the line is dropped without a log line.
        if (!QFileInfo(m.dir).isDir()) {
            continue;  // the database is gone, and our entry with it
        }
        if (!isCompleteDatabase(m.dir)) {
            drop("no complete NSS database there");  // opening would create one
            continue;
        }
        // Opened without create, so withdrawal never makes a database.
        NssDatabase nss(m.dir, false);
        if (!nss.isOpen()) {
            problems << m.dir + QStringLiteral(": ") + nss.problem();
            kept.append(m);
            continue;
        }
        // Only a module with both the recorded name and the recorded library is removed.
        if (!lists(nss.modules(), m)) {
            drop("the database no longer lists it for that library");
            continue;
        }
        if (!nss.deleteModule(m.name)) {
            problems << m.dir + QStringLiteral(": ") + nss.problem();
            kept.append(m);
        }
    }
    // An empty kept list removes the record file.
    if (const QString problem = writeAddedModules(kept); !problem.isEmpty()) {
        problems << QStringLiteral("cannot write ") + addedModulesPath() + QStringLiteral(": ") +
                        problem;
    }
    for (const QString& p : problems) {
        qCWarning(lcNss) << "module not withdrawn:" << p;
    }
    return problems;
}

}  // namespace pylonnss
