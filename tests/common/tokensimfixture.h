#pragma once

#include "store/model.h"
#include "store/store.h"
#include "store/tokenfactory.h"

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

namespace pylon::test {

// A private world for the virtual token backend, for one test.
//
// The constructor makes a temporary state directory and points the process at
// it (TOKENSIM_STATE_DIR) with a call log inside it (TOKENSIM_CALL_LOG); the
// destructor puts both variables back as they were and removes the directory.
// Both libraries resolve the state directory at every call, so libraries that
// stay loaded across tests follow each new fixture (the device library's
// watcher notices a switch at the next callback registration, so register
// callbacks after the fixture exists). A fresh state directory has
// tokensim::DefaultReaderCount empty readers (config key ReaderCount).
//
// Tokens are made and moved in-process through the store (fast); runCli()
// runs the real `tokensim` command when a test wants it. Typical use:
//
//     TokenSimFixture sim;
//     const QString reader = sim.insertNew({.label = "Alice", .pin = "24681357"});
//     sim.setConfig("SoftKeyBoardMode", "1");
//     sim.setFault("QC_ReadLabel", PY_ERR_STORAGE, reader);
//     ... exercise the tool ...
//     QVERIFY(sim.calledEntries().contains("CSPLoadCertToIE"));
//
// One fixture at a time per process: it owns process-wide environment variables.
class TokenSimFixture {
public:
    TokenSimFixture();
    ~TokenSimFixture();
    TokenSimFixture(const TokenSimFixture&) = delete;
    TokenSimFixture& operator=(const TokenSimFixture&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString stateDir() const { return dir_.path(); }
    tokensim::Store& store() { return store_; }

    // Where the build put the backend (libtokensim-qlc.so, libtokensim-rel.so,
    // tokensim, tokensim-lang/).
    static QString binDir();
    static QString qlcPath();
    static QString relPath();
    static QString cliPath();

    // ---- tokens; failures are reported with qWarning and an empty/false result ----

    // Creates a token (certificates generated for recipe.containers); returns its id.
    QString createToken(const tokensim::TokenSpec& recipe = {});
    // Inserts a token into reader (made on demand), or into the first free
    // reader; returns the reader's name (empty, with a warning, when every
    // reader holds a token).
    QString insert(const QString& tokenId, const QString& reader = {});
    // createToken + insert; returns the reader's name.
    QString insertNew(const tokensim::TokenSpec& recipe = {}, const QString& reader = {});
    bool remove(const QString& readerOrToken);
    bool addReader(const QString& name);  // an empty reader
    bool deleteToken(const QString& tokenId);
    // Changes a stored token in place (label, retries, containers, devState, ...).
    bool editToken(const QString& tokenId, const std::function<void(tokensim::Token&)>& edit);
    std::optional<tokensim::Token> token(const QString& tokenId) const;
    // The PIN-change flag file (nullopt: missing).
    std::optional<QByteArray> pinFlag(const QString& tokenId) const;
    bool setPinFlag(const QString& tokenId, const std::optional<QByteArray>& content);

    // ---- configuration and faults ----

    // [Config] key of the state directory's config.ini (read before the
    // library's own tokensim-rel.ini), e.g. "MinPinLength", "HWName", "Language".
    bool setConfig(const QString& key, const QString& value);
    bool unsetConfig(const QString& key);
    // entry (an exported name) returns code without doing its work, for one
    // reader or, with an empty reader, for all.
    bool setFault(const QString& entry, quint32 code, const QString& reader = {});
    bool clearFaults();

    // ---- what the libraries did ----

    struct Call {
        QString entry;
        QString reader;  // empty for calls without a reader
        quint32 result = 0;
    };
    QList<Call> callLog() const;
    QStringList calledEntries() const;  // entry names in call order
    int callCount(const QString& entry, const QString& reader = {}) const;
    QByteArray callLogText() const;
    void clearCallLog();

    std::vector<tokensim::Registration> registrations() const;
    tokensim::CacheState cache() const;

    // ---- the real command ----

    struct CliResult {
        int exitCode = -1;  // -1: did not start or crashed
        QString out;
        QString err;
    };
    // Runs `tokensim args...` against this fixture's state directory.
    CliResult runCli(const QStringList& args) const;
    // The same with extra environment variables (e.g. TOKENSIM_CRASH_AT_WRITE).
    CliResult runCli(const QStringList& args, const QProcessEnvironment& extra) const;

private:
    QTemporaryDir dir_;
    tokensim::Store store_;
    QString callLogPath_;
    std::optional<QByteArray> savedStateDir_;
    std::optional<QByteArray> savedCallLog_;
};

}  // namespace pylon::test
