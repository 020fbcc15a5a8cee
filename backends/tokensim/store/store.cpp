/*
 * Keeps the simulated token store as files in the state directory. readers.json holds the reader
 * slots and an event journal. tokens/ holds one directory per token with token.json, certificate
 * .der files and other per-token files, and registrations.json, faults.json and cache.json hold
 * their lists. Each public Store method first takes a StateLock, Shared for reads and Exclusive
 * for read-modify-write, and the load and save helpers run with that lock held. A damaged or
 * unexpected file throws StoreError and is left unwritten. A token change that touches several
 * files is built in scratch and swapped in with one rename.
 */
#include "store.h"

#include "base/regularfile.h"
#include "config.h"
#include "statedir.h"
#include "tokenjson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <map>

namespace tokensim {
namespace {

// Size of every flag file flagFileContent makes; the tag decides only the first byte.
constexpr int FlagFileDefaultSize = 260;
// Events kept in readers.json: far more than a watcher falls behind by.
constexpr int JournalLength = 256;

// Every damage report tells the user that the file was not touched and must be repaired or removed
// by hand.
QString damaged(const QString& path, const QString& what) {
    return QStringLiteral("%1 is damaged (%2); it is left as it is: repair or remove it")
        .arg(path, what);
}

// The JSON document in path; nullopt when there is no such file. A link, a
// named pipe or another non-file under the name is damage, never followed.
std::optional<QJsonDocument> loadDocument(const QString& path) {
    // Missing is the one status that means absent; every other failed read is reported as damage.
    const pylon::ini::FileRead file = pylon::ini::readRegularFile(path, true);
    if (file.status == pylon::ini::FileRead::Missing) {
        return std::nullopt;
    }
    if (file.status != pylon::ini::FileRead::Ok) {
        throw StoreError(damaged(
            path, file.problem.isEmpty() ? QStringLiteral("cannot be read") : file.problem));
    }
    const QByteArray* bytes = &file.data;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    // The parser's offset goes into the message, so the bad spot can be found by hand.
    if (error.error != QJsonParseError::NoError) {
        throw StoreError(damaged(
            path, QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset)));
    }
    return doc;
}

// Token directories are written and removed: through a link that would reach
// whatever it points to.
void refuseLinkedTokenDir(const QString& stateDir, const QString& tokenDir) {
    // The tokens directory is checked as well as the token's own, since a link there would
    // redirect every token under it.
    for (const QString& dir : {stateDir + QStringLiteral("/tokens"), tokenDir}) {
        if (isSymbolicLink(dir)) {
            throw StoreError(
                damaged(dir, QStringLiteral("a symbolic link where a directory belongs")));
        }
    }
}

QJsonArray loadArray(const QString& path) {
    const auto doc = loadDocument(path);
    // A missing file reads as an empty list; a present file holding anything but an array is
    // damage.
    if (doc && !doc->isArray()) {
        throw StoreError(damaged(path, QStringLiteral("not a list")));
    }
    return doc ? doc->array() : QJsonArray{};
}

bool saveArray(const QString& dir, const QString& path, const QJsonArray& array) {
    return writeFileAtomic(dir, path, QJsonDocument(array).toJson(QJsonDocument::Indented));
}

template <class T, class Convert>
std::vector<T> loadList(const QString& path, Convert convert) {
    std::vector<T> list;
    // A single non-object entry rejects the whole file rather than being skipped, so a later save
    // never silently drops entries.
    for (const QJsonValue& v : loadArray(path)) {
        if (!v.isObject()) {
            throw StoreError(damaged(path, QStringLiteral("an entry is not a record")));
        }
        list.push_back(convert(v.toObject()));
    }
    return list;
}

template <class T, class Convert>
bool saveList(const QString& dir, const QString& path, const std::vector<T>& list,
              Convert convert) {
    QJsonArray array;
    for (const T& item : list) {
        array.append(convert(item));
    }
    return saveArray(dir, path, array);
}

// Example: slot 2 with KeySignature gives 2-signature.der; any other key spec is named exchange.
QString certFileName(const Container& c, std::uint32_t keySpec) {
    return QStringLiteral("%1-%2.der")
        .arg(c.slot)
        .arg(keySpec == KeySignature ? QStringLiteral("signature") : QStringLiteral("exchange"));
}

bool validId(const QString& id) {
    // The first character cannot be '.' and '/' never appears, so an id is always one path
    // component under tokens/ and never '.' or '..'.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    return pattern.match(id).hasMatch();
}

}  // namespace

QByteArray Token::cardIdentifier() const {
    // Example: without a card identifier, serial "AB12" gives the bytes of "AB12".
    return hasCid ? cid : serial.toUtf8();
}

const Container* Token::container(const QString& name) const {
    const auto it = std::find_if(containers.begin(), containers.end(),
                                 [&](const Container& c) { return c.name == name; });
    // The pointer refers into containers and lasts only until that vector changes.
    return it == containers.end() ? nullptr : &*it;
}

Container* Token::container(const QString& name) {
    // The const_cast is sound because this overload is only reached on a non-const Token.
    return const_cast<Container*>(std::as_const(*this).container(name));
}

std::optional<QByteArray> flagFileContent(PinTag tag) {
    // Missing gives no file at all. Every other tag gives 260 bytes, all zero except the first: 0
    // for Zero, the byte 1 for One, and the character '1' for CharOne.
    QByteArray content(FlagFileDefaultSize, '\0');
    switch (tag) {
        case PinTag::Missing:
            return std::nullopt;
        case PinTag::Zero:
            break;
        case PinTag::One:
            content[0] = 1;
            break;
        case PinTag::CharOne:
            content[0] = '1';
            break;
    }
    return content;
}

QString validateReaderName(const QString& name) {
    const QByteArray bytes = name.toUtf8();
    // Lengths are measured in UTF-8 bytes, so a name of non-ASCII characters reaches the limit
    // sooner.
    if (bytes.isEmpty()) {
        return QStringLiteral("reader name is empty");
    }
    if (bytes.size() > PYLON_READER_NAME_MAX) {
        return QStringLiteral("reader name is longer than %1 bytes").arg(PYLON_READER_NAME_MAX);
    }
    for (char ch : bytes) {
        // Rejects bytes below 0x20 and DEL; bytes of multi-byte UTF-8 sequences are 0x80 or above
        // and pass.
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
            return QStringLiteral("reader name holds a control character");
        }
    }
    return {};
}

QString controlCharacterProblem(const QString& what, const QString& text) {
    for (const QChar ch : text) {
        // Only the Other_Control category is refused, so format and other invisible characters
        // pass.
        if (ch.category() == QChar::Other_Control) {
            return QStringLiteral("%1 holds a control character (U+%2)")
                .arg(what)
                .arg(ch.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return {};
}

// Returns the message of the first rule broken, or an empty string when the token passes every
// rule; callers here only test for emptiness.
QString validateToken(const Token& t) {
    if (!validId(t.id)) {
        return QStringLiteral("token id '%1' must be 1-64 letters, digits, '.', '_' or '-'")
            .arg(t.id);
    }
    for (const auto& [what, text] :
         {std::pair{"label", &t.label}, std::pair{"serial", &t.serial}}) {
        if (const QString problem = controlCharacterProblem(QLatin1String(what), *text);
            !problem.isEmpty()) {
            return problem;
        }
    }
    if (t.label.toUtf8().size() > PYLON_LABEL_MAX) {
        return QStringLiteral("label is longer than %1 bytes").arg(PYLON_LABEL_MAX);
    }
    // The serial and the card identifier each get one byte less than their field length.
    if (t.serial.toUtf8().size() > PYLON_SERIAL_LEN - 1) {
        return QStringLiteral("serial is longer than %1 characters").arg(PYLON_SERIAL_LEN - 1);
    }
    // Without its own card identifier the serial stands in, so the serial is also held to the
    // card-identifier limit.
    if (t.cardIdentifier().size() > PYLON_CID_LEN - 1) {
        return QStringLiteral("card identifier is longer than %1 bytes").arg(PYLON_CID_LEN - 1);
    }
    if (t.model < 0 || t.model > 9) {
        return QStringLiteral("model must be 0-9 (1-3 are the real models)");
    }
    // Both PINs share the limits; retries 0, a locked PIN, is allowed.
    for (const PinRecord* pin : {&t.userPin, &t.soPin}) {
        if (pin->maxRetries < 1 || pin->maxRetries > 15) {
            return QStringLiteral("max retries must be 1-15");
        }
        if (pin->retries < 0 || pin->retries > pin->maxRetries) {
            return QStringLiteral("retries must be 0-%1").arg(pin->maxRetries);
        }
    }
    if (t.containers.size() > PYLON_DIR_SLOTS) {
        return QStringLiteral("a token holds at most %1 containers").arg(PYLON_DIR_SLOTS);
    }
    for (std::size_t i = 0; i < t.containers.size(); ++i) {
        const Container& c = t.containers[i];
        const QByteArray name = c.name.toUtf8();
        if (name.isEmpty() || name.size() > static_cast<int>(PYLON_DIR_NAME_MAX) - 1) {
            return QStringLiteral("container name must be 1-%1 bytes").arg(PYLON_DIR_NAME_MAX - 1);
        }
        if (const QString problem =
                controlCharacterProblem(QStringLiteral("container name"), c.name);
            !problem.isEmpty()) {
            return problem;
        }
        if (c.slot < 0 || c.slot >= static_cast<int>(PYLON_DIR_SLOTS)) {
            return QStringLiteral("container slot must be 0-%1").arg(PYLON_DIR_SLOTS - 1);
        }
        if (c.keyPairs > 3) {
            return QStringLiteral("key-pair flags must be 0-3");
        }
        // Each container is compared with all earlier ones, so the message names the later of the
        // two that clash.
        for (std::size_t j = 0; j < i; ++j) {
            if (t.containers[j].slot == c.slot || t.containers[j].name == c.name) {
                return QStringLiteral("container '%1' repeats a name or slot").arg(c.name);
            }
        }
    }
    return {};
}

// Missing file gives nullopt. Two forms are read: a bare array of readers with no journal, which
// leaves seq 0 and no events, or an object with readers, seq and events.
std::optional<ReaderTable> readReaderTable(const QString& path) {
    const auto doc = loadDocument(path);
    if (!doc) {
        return std::nullopt;
    }
    ReaderTable table;
    const auto readerList = [&](const QJsonArray& array) {
        for (const QJsonValue& v : array) {
            const Reader r = json::toReader(v.toObject());
            if (!v.isObject() || !validateReaderName(r.name).isEmpty()) {
                throw StoreError(damaged(path, QStringLiteral("a reader without a valid name")));
            }
            table.readers.push_back(r);
        }
    };
    if (doc->isArray()) {
        readerList(doc->array());  // the form without a journal
        return table;
    }
    const QJsonObject object = doc->object();
    if (!doc->isObject() || !object[QStringLiteral("readers")].isArray()) {
        throw StoreError(damaged(path, QStringLiteral("no reader list")));
    }
    readerList(object[QStringLiteral("readers")].toArray());
    // A missing or non-numeric seq reads as 0.
    table.seq = object[QStringLiteral("seq")].toInteger();
    for (const QJsonValue& v : object[QStringLiteral("events")].toArray()) {
        const QJsonObject e = v.toObject();
        const QString kind = e[QStringLiteral("kind")].toString();
        // Only the kinds saveReaders writes, A and R, are accepted; anything else is damage.
        if (kind != QStringLiteral("A") && kind != QStringLiteral("R")) {
            throw StoreError(damaged(path, QStringLiteral("an event of unknown kind")));
        }
        table.events.push_back({e[QStringLiteral("seq")].toInteger(), kind[0].toLatin1(),
                                e[QStringLiteral("reader")].toString()});
    }
    return table;
}

// The state directory is resolved once, here; the Store keeps it for its whole life.
Store::Store() : Store(resolveStateDir()) {}

Store::Store(QString dir) : dir_(std::move(dir)) {}

QString Store::readersPath() const {
    return dir_ + QStringLiteral("/readers.json");
}

QString Store::configPath() const {
    return dir_ + QStringLiteral("/config.ini");
}

QString Store::tokenDir(const QString& id) const {
    return dir_ + QStringLiteral("/tokens/") + id;
}

// With no readers.json the default set is returned but not written; the first save creates the
// file.
ReaderTable Store::loadReaders() const {
    if (auto table = readReaderTable(readersPath())) {
        return std::move(*table);
    }
    // A fresh state directory: the fixed reader set a driver would report.
    ReaderTable table;
    // Example: ReaderCount=5 gives Virtual Reader 0 to Virtual Reader 4; values outside
    // 0..MaxReaderCount are clamped into it.
    const int count = std::clamp(
        configInt(*this, QStringLiteral("ReaderCount"), DefaultReaderCount), 0, MaxReaderCount);
    for (int n = 0; n < count; ++n) {
        table.readers.push_back({QStringLiteral("Virtual Reader %1").arg(n), {}});
    }
    return table;
}

// The table comes by value, so the caller's copy is untouched, and the file is always written in
// the object form with the journal.
bool Store::saveReaders(ReaderTable table,
                        const std::vector<std::pair<char, QString>>& changes) const {
    for (const auto& [kind, reader] : changes) {
        // Each change takes the next sequence number: with seq 10 and two changes the events are
        // 11 and 12, and seq ends at 12.
        table.events.push_back({++table.seq, kind, reader});
    }
    // Only the newest JournalLength events are kept: 258 events lose the two oldest. seq is never
    // lowered when events are dropped.
    if (table.events.size() > static_cast<std::size_t>(JournalLength)) {
        table.events.erase(table.events.begin(), table.events.end() - JournalLength);
    }
    QJsonArray readers;
    for (const Reader& r : table.readers) {
        readers.append(json::fromReader(r));
    }
    QJsonArray events;
    for (const ReaderEvent& e : table.events) {
        events.append(QJsonObject{
            {"seq", e.seq}, {"kind", QString(QLatin1Char(e.kind))}, {"reader", e.reader}});
    }
    const QJsonObject object{{"readers", readers}, {"seq", table.seq}, {"events", events}};
    return writeFileAtomic(dir_, readersPath(),
                           QJsonDocument(object).toJson(QJsonDocument::Indented));
}

// An invalid id or a missing directory gives nullopt; a link, a non-directory or a missing or bad
// token.json throws StoreError.
std::optional<Token> Store::loadToken(const QString& id) const {
    if (!validId(id)) {
        return std::nullopt;
    }
    const QString base = tokenDir(id);
    const QFileInfo info(base);
    // A dangling link does not exist for QFileInfo, but isSymLink still sees it, so it reaches the
    // link check and throws instead of reading as missing.
    if (!info.exists() && !info.isSymLink()) {
        return std::nullopt;
    }
    refuseLinkedTokenDir(dir_, base);
    if (!info.isDir()) {
        throw StoreError(damaged(base, QStringLiteral("not a directory")));
    }
    const QString path = base + QStringLiteral("/token.json");
    const auto doc = loadDocument(path);
    if (!doc) {
        throw StoreError(damaged(base, QStringLiteral("token.json is missing")));
    }
    auto token = json::toToken(doc->object());
    if (!doc->isObject() || !token) {
        throw StoreError(damaged(path, QStringLiteral("not a token record")));
    }
    // The id comes from the directory name, whatever token.json holds.
    token->id = id;
    // A certificate file that is missing or not a regular file reads as an empty certificate.
    for (Container& c : token->containers) {
        c.exchangeCert =
            readWholeFile(base + '/' + certFileName(c, KeyExchange)).value_or(QByteArray());
        c.signatureCert =
            readWholeFile(base + '/' + certFileName(c, KeySignature)).value_or(QByteArray());
    }
    return token;
}

namespace {

// The certificate files a token's directory holds, by file name.
std::map<QString, QByteArray> certFiles(const Token& token) {
    // Empty certificates get no file. Keyed by file name, two maps compare equal exactly when the
    // same files would hold the same bytes.
    std::map<QString, QByteArray> files;
    for (const Container& c : token.containers) {
        for (std::uint32_t keySpec : {KeyExchange, KeySignature}) {
            if (!c.cert(keySpec).isEmpty()) {
                files[certFileName(c, keySpec)] = c.cert(keySpec);
            }
        }
    }
    return files;
}

QByteArray tokenJson(const Token& token) {
    return QJsonDocument(json::fromToken(token)).toJson();
}

// NewOnly fails on any existing name, and the file is made owner-only; it is used only inside a
// freshly built directory.
bool writeNewFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFile::ReadOwner | QFile::WriteOwner)) {
        return false;
    }
    return file.write(data) == data.size() && file.flush();
}

}  // namespace

namespace {

// nullopt removes the file, and a file already gone counts as success; other content replaces it
// atomically.
bool replaceOrRemove(const QString& dir, const QString& path,
                     const std::optional<QByteArray>& content) {
    if (content) {
        return writeFileAtomic(dir, path, *content);
    }
    if (!QFileInfo::exists(path)) {
        return true;
    }
    crashPoint();
    return QFile::remove(path);
}

}  // namespace

// Copies the other files of copyFrom, writes the current certificates and the flag file if one is
// given, and writes token.json last.
bool Store::buildTokenDir(const Token& token, const QString& path, const QString& copyFrom,
                          const std::optional<FlagChange>& flag) const {
    if (!ensureInnerDirectory(path)) {
        return false;
    }
    if (!copyFrom.isEmpty()) {
        // The token's other files (PIN-change flag, elementary files) move along.
        const QStringList others = QDir(copyFrom).entryList(QDir::Files);
        for (const QString& name : others) {
            // Old .der files are skipped because certFiles writes the current ones, so a removed
            // certificate does not come back.
            if (name.endsWith(QStringLiteral(".der")) || name == QStringLiteral("token.json") ||
                (flag && name == FlagFile)) {
                continue;
            }
            const auto bytes = readWholeFile(copyFrom + '/' + name);
            // Any file readWholeFile refuses fails the whole build rather than being dropped from
            // the token.
            if (!bytes || !writeNewFile(path + '/' + name, *bytes)) {
                return false;
            }
        }
    }
    for (const auto& [name, der] : certFiles(token)) {
        if (!writeNewFile(path + '/' + name, der)) {
            return false;
        }
    }
    if (flag && flag->content && !writeNewFile(path + '/' + FlagFile, *flag->content)) {
        return false;
    }
    return writeNewFile(path + QStringLiteral("/token.json"), tokenJson(token));
}

bool Store::saveToken(const Token& before, const Token& token,
                      const std::optional<FlagChange>& flag) const {
    const QString base = tokenDir(token.id);
    const QByteArray json = tokenJson(token);
    const bool jsonChanged = json != tokenJson(before);
    // Compares the wanted flag with the file now on disk; wanting no file while none exists counts
    // as unchanged.
    const bool flagChanged = flag && flag->content != readWholeFile(base + '/' + FlagFile);
    // With unchanged certificates, and unless token.json and the flag file both change, a single
    // atomic write or removal carries the whole change.
    if (certFiles(before) == certFiles(token) && !(jsonChanged && flagChanged)) {
        // A PIN attempt and most edits: one file, the only one that changed.
        if (flagChanged) {
            return replaceOrRemove(dir_, base + '/' + FlagFile, flag->content);
        }
        // Nothing changed at all: succeeds without writing.
        return !jsonChanged || writeFileAtomic(dir_, base + QStringLiteral("/token.json"), json);
    }
    // Several files change together: build the whole directory anew and swap
    // it in with one rename.
    if (!ensureInnerDirectory(scratchDir(dir_))) {
        return false;
    }
    const QString fresh = scratchPath(dir_, token.id);
    // The flag is passed only when it changes; otherwise the current flag file is copied with the
    // token's other files.
    if (!buildTokenDir(token, fresh, base, flagChanged ? flag : std::nullopt)) {
        removeTree(fresh);
        return false;
    }
    crashPoint();
    // RENAME_EXCHANGE swaps the two directories in one step, so readers see the old token or the
    // new one. Both names must exist, so a vanished token directory fails here.
    if (::renameat2(AT_FDCWD, QFile::encodeName(fresh).constData(), AT_FDCWD,
                    QFile::encodeName(base).constData(), RENAME_EXCHANGE) != 0) {
        removeTree(fresh);
        return false;
    }
    removeTree(fresh);  // now the old directory
    return true;
}

// An unknown reader and an empty reader both give nullopt; callers hold a lock around this.
std::optional<QString> Store::tokenIdInReader(const QString& name) const {
    for (const Reader& r : loadReaders().readers) {
        if (r.name == name) {
            return r.token.isEmpty() ? std::nullopt : std::optional<QString>(r.token);
        }
    }
    return std::nullopt;
}

// On a missing state directory the lock is not taken and the default reader set is returned.
ReaderTable Store::readerTable() const {
    StateLock lock(dir_, StateLock::Shared);
    return loadReaders();
}

std::vector<Reader> Store::readers() const {
    return readerTable().readers;
}

std::optional<Reader> Store::reader(const QString& name) const {
    for (Reader& r : readers()) {
        if (r.name == name) {
            return std::move(r);
        }
    }
    return std::nullopt;
}

// Both reads happen under one shared lock, so the token loaded is the one the reader held.
std::optional<Token> Store::tokenInReader(const QString& reader) const {
    StateLock lock(dir_, StateLock::Shared);
    const auto id = tokenIdInReader(reader);
    return id ? loadToken(*id) : std::nullopt;
}

// The name is checked before locking. A name already present succeeds without a write, and an
// added reader records no journal event.
PYRESULT Store::addReader(const QString& name) {
    if (!validateReaderName(name).isEmpty()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    StateLock lock(dir_, StateLock::Exclusive);
    auto table = loadReaders();
    auto& list = table.readers;
    if (std::any_of(list.begin(), list.end(), [&](const Reader& r) { return r.name == name; })) {
        return PY_OK;
    }
    list.push_back({name, {}});
    return saveReaders(std::move(table), {}) ? PY_OK : PY_ERR_STORAGE;
}

// An unknown reader gives PY_ERR_NO_TOKEN; a reader that still holds a token is refused with
// PY_ERR_BAD_ARGUMENT.
PYRESULT Store::deleteReader(const QString& name) {
    StateLock lock(dir_, StateLock::Exclusive);
    auto table = loadReaders();
    auto& list = table.readers;
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Reader& r) { return r.name == name; });
    if (it == list.end()) {
        return PY_ERR_NO_TOKEN;
    }
    if (!it->token.isEmpty()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    list.erase(it);
    return saveReaders(std::move(table), {}) ? PY_OK : PY_ERR_STORAGE;
}

// An empty readerName picks the first empty reader; a named reader that does not exist yet is
// created.
PYRESULT Store::insert(const QString& id, const QString& readerName, QString* used) {
    if (!readerName.isEmpty() && !validateReaderName(readerName).isEmpty()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    StateLock lock(dir_, StateLock::Exclusive);
    if (!loadToken(id)) {
        return PY_ERR_NOT_FOUND;
    }
    auto table = loadReaders();
    auto& list = table.readers;
    // A token sits in at most one reader at a time.
    if (std::any_of(list.begin(), list.end(), [&](const Reader& r) { return r.token == id; })) {
        return PY_ERR_BAD_ARGUMENT;  // already inserted somewhere
    }
    auto it = std::find_if(list.begin(), list.end(), [&](const Reader& r) {
        return readerName.isEmpty() ? r.token.isEmpty() : r.name == readerName;
    });
    if (it == list.end()) {
        if (readerName.isEmpty()) {
            // With no free reader this throws rather than returning a code, so the message reaches
            // the user.
            throw StoreError(QStringLiteral(
                "every reader holds a token; remove one, or add a reader with "
                "`tokensim reader add NAME` (the tool sees it from its next start)"));
        }
        // The new reader and its token go out in one save, and the journal gets only the 'A'
        // event.
        list.push_back({readerName, {}});
        it = list.end() - 1;
    }
    if (!it->token.isEmpty()) {
        return PY_ERR_BAD_ARGUMENT;  // reader occupied
    }
    it->token = id;
    if (used) {
        *used = it->name;
    }
    // The name is copied out before the table is moved into saveReaders.
    const QString name = it->name;
    return saveReaders(std::move(table), {{'A', name}}) ? PY_OK : PY_ERR_STORAGE;
}

// A reader name is tried first and a token id second, so a token whose id equals some reader's
// name is reached only through its reader.
PYRESULT Store::remove(const QString& readerOrToken) {
    StateLock lock(dir_, StateLock::Exclusive);
    auto table = loadReaders();
    auto& list = table.readers;
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Reader& r) { return r.name == readerOrToken; });
    if (it == list.end()) {
        it = std::find_if(list.begin(), list.end(),
                          [&](const Reader& r) { return r.token == readerOrToken; });
    }
    // A reader that holds no token gives PY_ERR_NO_TOKEN, just like an unknown name.
    if (it == list.end() || it->token.isEmpty()) {
        return PY_ERR_NO_TOKEN;
    }
    it->token.clear();
    const QString name = it->name;
    return saveReaders(std::move(table), {{'R', name}}) ? PY_OK : PY_ERR_STORAGE;
}

// Each directory is loaded separately, so damage in one token is reported in its own entry instead
// of failing the whole listing.
std::vector<Store::TokenEntry> Store::tokenEntries() const {
    StateLock lock(dir_, StateLock::Shared);
    std::vector<TokenEntry> list;
    const QStringList ids = QDir(dir_ + QStringLiteral("/tokens"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& id : ids) {
        TokenEntry entry{id, std::nullopt, {}};
        try {
            entry.token = loadToken(id);
            if (!entry.token) {
                // A listed directory that gives nullopt has a name that fails validId.
                entry.damage = QStringLiteral("not a valid token id");
            }
        } catch (const StoreError& e) {
            entry.damage = QString::fromLocal8Bit(e.what());
        }
        list.push_back(std::move(entry));
    }
    return list;
}

// Damaged entries are left out; tokenEntries reports them.
std::vector<Token> Store::tokens() const {
    std::vector<Token> list;
    for (TokenEntry& entry : tokenEntries()) {
        if (entry.token) {
            list.push_back(std::move(*entry.token));
        }
    }
    return list;
}

std::optional<Token> Store::token(const QString& id) const {
    StateLock lock(dir_, StateLock::Shared);
    return loadToken(id);
}

// Validated before locking. Any existing name under tokens/ refuses the creation rather than being
// replaced.
PYRESULT Store::createToken(const Token& token, PinTag tag) {
    if (!validateToken(token).isEmpty()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    StateLock lock(dir_, StateLock::Exclusive);
    const QString target = tokenDir(token.id);
    if (QFileInfo::exists(target)) {
        return PY_ERR_BAD_ARGUMENT;
    }
    // Both directories are created on first use, and neither may be a link.
    if (!ensureInnerDirectory(dir_ + QStringLiteral("/tokens")) ||
        !ensureInnerDirectory(scratchDir(dir_))) {
        return PY_ERR_STORAGE;
    }
    // Built aside and renamed into place: a token is there whole or not at all.
    const QString fresh = scratchPath(dir_, token.id);
    // PinTag::Missing gives a directory without a flag file.
    if (!buildTokenDir(token, fresh, {}, FlagChange{flagFileContent(tag)})) {
        removeTree(fresh);
        return PY_ERR_STORAGE;
    }
    crashPoint();
    if (::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(target).constData()) !=
        0) {
        removeTree(fresh);
        return PY_ERR_STORAGE;
    }
    return PY_OK;
}

// A dangling link counts as present here, so refuseLinkedTokenDir reports it instead of calling it
// not found.
PYRESULT Store::deleteToken(const QString& id) {
    StateLock lock(dir_, StateLock::Exclusive);
    if (!validId(id) || (!QFileInfo::exists(tokenDir(id)) && !isSymbolicLink(tokenDir(id)))) {
        return PY_ERR_NOT_FOUND;
    }
    refuseLinkedTokenDir(dir_, tokenDir(id));
    // Readers let go of the token first. A crash after this save leaves the token on disk but in
    // no reader.
    auto table = loadReaders();
    std::vector<std::pair<char, QString>> removals;
    for (Reader& r : table.readers) {
        if (r.token == id) {
            r.token.clear();
            removals.push_back({'R', r.name});
        }
    }
    // readers.json is written only when some reader held the token.
    if (!removals.empty() && !saveReaders(std::move(table), removals)) {
        return PY_ERR_STORAGE;
    }
    // Out of sight with one rename, then removed at leisure.
    if (!ensureInnerDirectory(scratchDir(dir_))) {
        return PY_ERR_STORAGE;
    }
    const QString gone = scratchPath(dir_, id);
    // The rename takes the token out of tokens/ in one step. A crash before removeTree leaves it
    // in scratch, where the next exclusive lock clears it.
    crashPoint();
    if (::rename(QFile::encodeName(tokenDir(id)).constData(),
                 QFile::encodeName(gone).constData()) != 0) {
        return PY_ERR_STORAGE;
    }
    removeTree(gone);
    return PY_OK;
}

// The edit works on a copy and sets dirty when it changed something. Only then is the token
// validated and saved; an invalid result is discarded unsaved.
PYRESULT Store::updateToken(const QString& id, const TokenEdit& edit,
                            const std::optional<FlagChange>& flag) {
    StateLock lock(dir_, StateLock::Exclusive);
    const auto before = loadToken(id);
    if (!before) {
        return PY_ERR_NOT_FOUND;
    }
    Token token = *before;
    bool dirty = false;
    // The edit's own code is returned even when it reports an error; for example a wrong PIN from
    // tryPin saves the lowered counter and still returns PY_ERR_WRONG_PIN.
    const PYRESULT result = edit(token, &dirty);
    if (dirty) {
        if (!validateToken(token).isEmpty()) {
            return PY_ERR_BAD_ARGUMENT;
        }
        if (!saveToken(*before, token, flag)) {
            return PY_ERR_STORAGE;
        }
    }
    return result;
}

// No flag change is passed, so only token.json and the certificates can change.
PYRESULT Store::updateTokenInReader(const QString& reader, const TokenEdit& edit) {
    std::optional<QString> id;
    {
        StateLock lock(dir_, StateLock::Shared);
        id = tokenIdInReader(reader);
    }
    // A removal between the two locks is fine: the token directory still exists
    // and the edit lands on the token, as it would on a card pulled mid-command.
    return id ? updateToken(*id, edit) : PY_ERR_NO_TOKEN;
}

PYRESULT Store::updateTokenFile(const QString& reader, const QString& file, const FileEdit& edit) {
    // Only pinflag or ef- with four uppercase hex digits, for example ef-0A1B, is accepted, so the
    // name never leaves the token directory.
    static const QRegularExpression pattern(QStringLiteral("^(pinflag|ef-[0-9A-F]{4})$"));
    if (!pattern.match(file).hasMatch()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    StateLock lock(dir_, StateLock::Exclusive);
    const auto id = tokenIdInReader(reader);
    // Loading the token first makes a damaged token directory throw before any of its files is
    // touched.
    if (!id || !loadToken(*id)) {
        return PY_ERR_NO_TOKEN;
    }
    const QString path = tokenDir(*id) + '/' + file;
    std::optional<QByteArray> content = readWholeFile(path);
    const std::optional<QByteArray> before = content;
    // The edit gets nullopt for a missing file and may set nullopt to remove it; unchanged content
    // writes nothing.
    const PYRESULT result = edit(content);
    if (content != before && !replaceOrRemove(dir_, path, content)) {
        return PY_ERR_STORAGE;
    }
    return result;
}

std::optional<QByteArray> Store::flagFile(const QString& id) const {
    StateLock lock(dir_, StateLock::Shared);
    // An invalid id reads as no file, and no path is built from it.
    return validId(id) ? readWholeFile(tokenDir(id) + '/' + FlagFile) : std::nullopt;
}

PYRESULT Store::setFlagFile(const QString& id, const std::optional<QByteArray>& content) {
    StateLock lock(dir_, StateLock::Exclusive);
    // Loading checks that the token exists and is undamaged before its flag file is touched.
    if (!loadToken(id)) {
        return PY_ERR_NOT_FOUND;
    }
    return replaceOrRemove(dir_, tokenDir(id) + '/' + FlagFile, content) ? PY_OK : PY_ERR_STORAGE;
}

std::vector<Registration> Store::registrations() const {
    StateLock lock(dir_, StateLock::Shared);
    return loadList<Registration>(dir_ + QStringLiteral("/registrations.json"),
                                  json::toRegistration);
}

// The edited list is always written, even when the edit changed nothing.
PYRESULT Store::updateRegistrations(const std::function<void(std::vector<Registration>&)>& edit) {
    StateLock lock(dir_, StateLock::Exclusive);
    const QString path = dir_ + QStringLiteral("/registrations.json");
    auto list = loadList<Registration>(path, json::toRegistration);
    edit(list);
    return saveList(dir_, path, list, json::fromRegistration) ? PY_OK : PY_ERR_STORAGE;
}

std::vector<Fault> Store::faults() const {
    StateLock lock(dir_, StateLock::Shared);
    return loadList<Fault>(dir_ + QStringLiteral("/faults.json"), json::toFault);
}

PYRESULT Store::setFault(const Fault& fault) {
    StateLock lock(dir_, StateLock::Exclusive);
    const QString path = dir_ + QStringLiteral("/faults.json");
    auto list = loadList<Fault>(path, json::toFault);
    // One fault per pair of entry and reader: a new one replaces the old and goes to the end.
    std::erase_if(
        list, [&](const Fault& f) { return f.entry == fault.entry && f.reader == fault.reader; });
    list.push_back(fault);
    return saveList(dir_, path, list, json::fromFault) ? PY_OK : PY_ERR_STORAGE;
}

PYRESULT Store::clearFaults() {
    StateLock lock(dir_, StateLock::Exclusive);
    // Removing the file clears every fault; a file that is already missing counts as success.
    return replaceOrRemove(dir_, dir_ + QStringLiteral("/faults.json"), std::nullopt)
               ? PY_OK
               : PY_ERR_STORAGE;
}

// A reader's own fault wins over one for all readers. A null reader matches only faults for all
// readers, and faults() takes the shared lock once the file is seen.
std::optional<std::uint32_t> Store::faultFor(const char* entry, const char* reader) const {
    const QString path = dir_ + QStringLiteral("/faults.json");
    if (!QFileInfo::exists(path)) {
        return std::nullopt;  // the common case, without taking the lock
    }
    const QString name = QString::fromLatin1(entry);
    const QString r = reader ? QString::fromUtf8(reader) : QString();
    std::optional<std::uint32_t> any;
    for (const Fault& f : faults()) {
        if (f.entry != name) {
            continue;
        }
        if (f.reader.isEmpty()) {
            any = f.code;
        } else if (f.reader == r) {
            return f.code;  // a reader's own fault beats one for all readers
        }
    }
    return any;
}

namespace {

// A missing cache.json gives whatever toCache makes of an empty object; anything but an object is
// damage.
CacheState loadCache(const QString& path) {
    const auto doc = loadDocument(path);
    if (doc && !doc->isObject()) {
        throw StoreError(damaged(path, QStringLiteral("not a record")));
    }
    return json::toCache(doc ? doc->object() : QJsonObject{});
}

}  // namespace

CacheState Store::cache() const {
    StateLock lock(dir_, StateLock::Shared);
    return loadCache(dir_ + QStringLiteral("/cache.json"));
}

PYRESULT Store::updateCache(const std::function<void(CacheState&)>& edit) {
    StateLock lock(dir_, StateLock::Exclusive);
    const QString path = dir_ + QStringLiteral("/cache.json");
    // Loaded and written under the same exclusive lock, so concurrent edits never lose each
    // other's changes.
    CacheState state = loadCache(path);
    edit(state);
    return writeFileAtomic(dir_, path, QJsonDocument(json::fromCache(state)).toJson())
               ? PY_OK
               : PY_ERR_STORAGE;
}

}  // namespace tokensim
