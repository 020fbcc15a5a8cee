#include "nssregistration.h"

#include "addedmodules.h"
#include "nsslog.h"
#include "userdatabases.h"

#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace pylonnss {
namespace {

// NSS is opened on one database at a time in the whole process.
std::mutex nssMutex;

bool fitsRecord(const QString& text) {
    return !text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n'));
}

QString freeName(const NssDatabase& db) {
    const QList<ListedModule> listed = db.modules();
    QString name = ModuleName;
    for (int n = 2; std::any_of(listed.begin(), listed.end(),
                                [&](const ListedModule& m) { return m.name == name; });
         ++n) {
        name = ModuleName + QStringLiteral(" %1").arg(n);
    }
    return name;
}

}  // namespace

Registration registerModule(const QString& home, const QString& library,
                            const TokenIdentity& token) {
    const std::lock_guard lock(nssMutex);
    Registration out;
    QList<AddedModule> added = readAddedModules();
    bool certificatesRead = false;
    for (const UserDatabase& db : userDatabases(home)) {
        auto skip = [&](const QString& why) {
            out.skipped << db.name + QStringLiteral(": ") + why;
            qCWarning(lcNss) << "module not listed in" << db.dir << "-" << why;
        };
        if (db.kind == UserDatabase::Kind::Legacy) {
            skip(QStringLiteral("legacy (dbm) database, left alone"));
            continue;
        }
        if (db.kind == UserDatabase::Kind::Missing && !db.create) {
            skip(QStringLiteral("no database yet (start the browser once)"));
            continue;
        }
        if (!fitsRecord(db.dir) || !fitsRecord(library)) {
            skip(QStringLiteral("a path with a tab or line break"));
            continue;
        }
        NssDatabase nss(db.dir, db.create);
        if (!nss.isOpen()) {
            skip(nss.problem());
            continue;
        }
        QString name;
        if (const auto listed = nss.moduleForLibrary(library)) {
            name = listed->name;  // the user's own entry, or ours from before
        } else {
            name = freeName(nss);
            if (!nss.addModule(name, library)) {
                skip(nss.problem());
                continue;
            }
            added.append({db.dir, name, library});
            if (!writeAddedModules(added)) {
                qCWarning(lcNss) << "cannot write" << addedModulesPath()
                                 << "- the module stays listed after exit";
            }
        }
        out.listed = true;
        if (!certificatesRead) {
            out.certificates = nss.certificates(name, token);
            certificatesRead = true;
        }
    }
    return out;
}

QStringList withdrawModules() {
    const std::lock_guard lock(nssMutex);
    QStringList problems;
    const QList<AddedModule> added = readAddedModules();
    if (added.isEmpty()) {
        return problems;
    }
    QList<AddedModule> kept;
    for (const AddedModule& m : added) {
        if (!QFileInfo(m.dir).isDir()) {
            continue;  // the database is gone, and our entry with it
        }
        NssDatabase nss(m.dir, false);
        if (!nss.isOpen()) {
            problems << m.dir + QStringLiteral(": ") + nss.problem();
            kept.append(m);
            continue;
        }
        const QList<ListedModule> listed = nss.modules();
        const bool ours = std::any_of(listed.begin(), listed.end(), [&](const ListedModule& l) {
            return l.name == m.name && sameLibrary(l.library, m.library);
        });
        // Gone already, or the name now stands for another library: not ours to remove.
        if (ours && !nss.deleteModule(m.name)) {
            problems << m.dir + QStringLiteral(": ") + nss.problem();
            kept.append(m);
        }
    }
    if (!writeAddedModules(kept)) {
        problems << QStringLiteral("cannot write ") + addedModulesPath();
    }
    for (const QString& p : problems) {
        qCWarning(lcNss) << "module not withdrawn:" << p;
    }
    return problems;
}

}  // namespace pylonnss
