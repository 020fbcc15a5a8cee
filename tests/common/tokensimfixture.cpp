/*
 * Most methods forward to tokensim::Store and turn its PYRESULT into a bool through ok(), which
 * logs failing codes. The constructor saves the current TOKENSIM_STATE_DIR and TOKENSIM_CALL_LOG
 * values, then overwrites them with paths in its temporary directory; the destructor restores
 * them. The call log file is parsed again on every query, so callLog(), calledEntries() and
 * callCount() show whatever has been written up to that moment.
 */
#include "tokensimfixture.h"

#include "store/config.h"
#include "store/statedir.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

namespace pylon::test {
namespace {

// Tells an unset variable (nullopt) apart from one set to an empty value, so restoreEnv can unset
// it again instead of leaving it set and empty.
std::optional<QByteArray> takeEnv(const char* name) {
    return qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                           : std::nullopt;
}

void restoreEnv(const char* name, const std::optional<QByteArray>& value) {
    if (value) {
        qputenv(name, *value);
    } else {
        qunsetenv(name);
    }
}

// Logs the failing step with the code as eight hex digits and treats only PY_OK as success.
bool ok(PYRESULT code, const char* what) {
    if (code != PY_OK) {
        qWarning("TokenSimFixture: %s failed with 0x%08X", what, static_cast<unsigned>(code));
    }
    return code == PY_OK;
}

}  // namespace

// Members are built in declaration order: dir_ first, so store_ and callLogPath_ can use its path,
// and the saved variables are read here before the body overwrites them.
TokenSimFixture::TokenSimFixture()
    : dir_(QDir::tempPath() + QStringLiteral("/tokensim-test-XXXXXX")),
      store_(dir_.path()),
      callLogPath_(dir_.path() + QStringLiteral("/calls.log")),
      savedStateDir_(takeEnv("TOKENSIM_STATE_DIR")),
      savedCallLog_(takeEnv("TOKENSIM_CALL_LOG")) {
    // QFile::encodeName gives the path in the local file-system encoding.
    qputenv("TOKENSIM_STATE_DIR", QFile::encodeName(dir_.path()));
    qputenv("TOKENSIM_CALL_LOG", QFile::encodeName(callLogPath_));
}

TokenSimFixture::~TokenSimFixture() {
    restoreEnv("TOKENSIM_STATE_DIR", savedStateDir_);
    restoreEnv("TOKENSIM_CALL_LOG", savedCallLog_);
}

QString TokenSimFixture::binDir() {
    // PYLON_BIN_DIR is a preprocessor macro, so the directory is fixed when this file is compiled.
    return QStringLiteral(PYLON_BIN_DIR);
}
QString TokenSimFixture::qlcPath() {
    return binDir() + QStringLiteral("/libtokensim-qlc.so");
}
QString TokenSimFixture::relPath() {
    return binDir() + QStringLiteral("/libtokensim-rel.so");
}
QString TokenSimFixture::cliPath() {
    return binDir() + QStringLiteral("/tokensim");
}

QString TokenSimFixture::createToken(const tokensim::TokenSpec& recipe) {
    QString error;
    const auto token = tokensim::createToken(store_, recipe, &error);
    if (!token) {
        qWarning() << "TokenSimFixture: cannot create token:" << error;
        return {};
    }
    return token->id;
}

QString TokenSimFixture::insert(const QString& tokenId, const QString& reader) {
    QString used;
    try {
        // The store reports the reader it actually used through used; a failing code and a thrown
        // StoreError both give an empty name, so callers only need to test for empty.
        return ok(store_.insert(tokenId, reader, &used), "insert") ? used : QString();
    } catch (const tokensim::StoreError& e) {
        qWarning("tokensim insert: %s", e.what());
        return {};
    }
}

QString TokenSimFixture::insertNew(const tokensim::TokenSpec& recipe, const QString& reader) {
    const QString id = createToken(recipe);
    // An empty id from a failed createToken stops here, with no insert tried.
    return id.isEmpty() ? QString() : insert(id, reader);
}

bool TokenSimFixture::remove(const QString& readerOrToken) {
    return ok(store_.remove(readerOrToken), "remove");
}

bool TokenSimFixture::addReader(const QString& name) {
    return ok(store_.addReader(name), "addReader");
}

bool TokenSimFixture::deleteToken(const QString& tokenId) {
    return ok(store_.deleteToken(tokenId), "deleteToken");
}

bool TokenSimFixture::editToken(const QString& tokenId,
                                const std::function<void(tokensim::Token&)>& edit) {
    // The callback sets dirty on every call, whatever edit did to the token, and reports PY_OK;
    // only the store's own result decides success.
    return ok(store_.updateToken(tokenId,
                                 [&](tokensim::Token& token, bool* dirty) {
                                     edit(token);
                                     *dirty = true;
                                     return PY_OK;
                                 }),
              "editToken");
}

std::optional<tokensim::Token> TokenSimFixture::token(const QString& tokenId) const {
    return store_.token(tokenId);
}

std::optional<QByteArray> TokenSimFixture::pinFlag(const QString& tokenId) const {
    return store_.flagFile(tokenId);
}

bool TokenSimFixture::setPinFlag(const QString& tokenId, const std::optional<QByteArray>& content) {
    return ok(store_.setFlagFile(tokenId, content), "setPinFlag");
}

bool TokenSimFixture::setConfig(const QString& key, const QString& value) {
    return tokensim::setConfigValue(store_, key, value);
}

bool TokenSimFixture::unsetConfig(const QString& key) {
    return tokensim::unsetConfigValue(store_, key);
}

bool TokenSimFixture::setFault(const QString& entry, quint32 code, const QString& reader) {
    return ok(store_.setFault({entry, reader, code}), "setFault");
}

bool TokenSimFixture::clearFaults() {
    return ok(store_.clearFaults(), "clearFaults");
}

QByteArray TokenSimFixture::callLogText() const {
    // A missing or unreadable log reads as empty, which callLog turns into no calls.
    return tokensim::readWholeFile(callLogPath_).value_or(QByteArray());
}

QList<TokenSimFixture::Call> TokenSimFixture::callLog() const {
    QList<Call> calls;
    // Each line must split into exactly three tab-separated fields (entry, reader, result); other
    // lines are skipped, including the empty piece after a final newline.
    for (const QByteArray& line : callLogText().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() != 3) {
            continue;
        }
        // The result field skips its first two characters and is read as hexadecimal, so a field
        // such as 0x0000002A gives 42; a field that does not parse gives 0.
        calls.append({QString::fromUtf8(fields[0]), QString::fromUtf8(fields[1]),
                      fields[2].mid(2).toUInt(nullptr, 16)});
    }
    return calls;
}

QStringList TokenSimFixture::calledEntries() const {
    QStringList names;
    for (const Call& call : callLog()) {
        names << call.entry;
    }
    return names;
}

int TokenSimFixture::callCount(const QString& entry, const QString& reader) const {
    int n = 0;
    for (const Call& call : callLog()) {
        // An empty reader matches every call to entry: with calls (Open, A), (Open, B) and (Read,
        // A), callCount("Open") is 2 and callCount("Open", "A") is 1.
        n += call.entry == entry && (reader.isEmpty() || call.reader == reader) ? 1 : 0;
    }
    return n;
}

void TokenSimFixture::clearCallLog() {
    // Once the file is removed, callLog reads the missing file as no calls.
    QFile::remove(callLogPath_);
}

std::vector<tokensim::Registration> TokenSimFixture::registrations() const {
    return store_.registrations();
}

tokensim::CacheState TokenSimFixture::cache() const {
    return store_.cache();
}

TokenSimFixture::CliResult TokenSimFixture::runCli(const QStringList& args) const {
    return runCli(args, {});
}

TokenSimFixture::CliResult TokenSimFixture::runCli(const QStringList& args,
                                                   const QProcessEnvironment& extra) const {
    QProcess process;
    // The child gets the current environment with the state directory forced to this fixture's,
    // and extra is merged in last, so its entries win over both.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TOKENSIM_STATE_DIR"), dir_.path());
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.start(cliPath(), args);
    CliResult result;
    // A run that takes longer than 60 s, or that crashes, is killed and keeps exitCode -1;
    // whatever output it produced is still returned.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(1000);
    } else {
        result.exitCode = process.exitCode();
    }
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

}  // namespace pylon::test
