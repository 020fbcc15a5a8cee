#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

struct NSSInitContextStr;

namespace pylonnss {

// A module as an NSS database lists it.
struct ListedModule {
    QString name;
    QString library;
};

// A certificate NSS sees on a token.
struct SeenCertificate {
    QString label;
    QByteArray der;
};

// The token a report is about, as its module describes it (blanks trimmed).
struct TokenIdentity {
    QString label;
    QString serial;
};

// NSS opened on one database directory for the life of the object, through
// its own init context: NSS is not left initialised afterwards, so it never
// meets another NSS user of the process. Opening refuses when NSS is already
// initialised in this process (its module database would be someone else's).
// Callers serialise: one object at a time in the process.
class NssDatabase {
public:
    // create: make the directory (user-only) and an empty database without
    // a password when they are missing.
    NssDatabase(const QString& dir, bool create);
    ~NssDatabase();
    NssDatabase(const NssDatabase&) = delete;
    NssDatabase& operator=(const NssDatabase&) = delete;

    bool isOpen() const { return context_ != nullptr; }
    const QString& problem() const { return problem_; }

    // The modules listed there, loaded or not (the internal one left out).
    QList<ListedModule> modules() const;
    // The listed module whose library is the same file, if any.
    std::optional<ListedModule> moduleForLibrary(const QString& library) const;
    // Lists and loads the module; false with problem() set on failure.
    bool addModule(const QString& name, const QString& library);
    bool deleteModule(const QString& name);
    // Certificates on the token of the named module that matches identity.
    QList<SeenCertificate> certificates(const QString& moduleName,
                                        const TokenIdentity& identity) const;

private:
    void fail(const QString& what);
    NSSInitContextStr* context_ = nullptr;  // shut down with the object
    QString problem_;
};

// The files NSS opens itself in an sql database directory.
inline constexpr const char* DatabaseFiles[] = {
    "pkcs11.txt",      "cert9.db",     "key4.db",    "cert9.db-journal",
    "key4.db-journal", "cert9.db-wal", "key4.db-wal"};
// A larger pkcs11.txt is not handed to NSS (it reads it whole, slowly, and
// rewrites it without the user's comment lines).
inline constexpr qint64 MaxModuleListBytes = 256 * 1024;

// Why NSS must not open the database in dir: one of its files is no regular
// file (NSS would block on a FIFO), or the module list is too large. Empty
// when it may. Looks without blocking; reads nothing.
QString databaseFilesProblem(const QString& dir);

// Whether dir holds a complete sql database (cert9.db, key4.db, pkcs11.txt),
// so that opening it creates nothing.
bool isCompleteDatabase(const QString& dir);

// Two library names for the same file (a bare name is compared by file name).
bool sameLibrary(const QString& a, const QString& b);

}  // namespace pylonnss
