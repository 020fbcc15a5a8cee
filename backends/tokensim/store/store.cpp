#include "store.h"

#include "statedir.h"
#include "tokenjson.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace tokensim {
namespace {

constexpr int FlagFileDefaultSize = 260;

QJsonArray loadArray(const QString& path) {
    const auto bytes = readWholeFile(path);
    return bytes ? QJsonDocument::fromJson(*bytes).array() : QJsonArray{};
}

bool saveArray(const QString& path, const QJsonArray& array) {
    return writeFileAtomic(path, QJsonDocument(array).toJson(QJsonDocument::Indented));
}

template <class T, class Convert>
std::vector<T> loadList(const QString& path, Convert convert) {
    std::vector<T> list;
    for (const QJsonValue& v : loadArray(path)) {
        list.push_back(convert(v.toObject()));
    }
    return list;
}

template <class T, class Convert>
bool saveList(const QString& path, const std::vector<T>& list, Convert convert) {
    QJsonArray array;
    for (const T& item : list) {
        array.append(convert(item));
    }
    return saveArray(path, array);
}

QString certFileName(const Container& c, std::uint32_t keySpec) {
    return QStringLiteral("%1-%2.der")
        .arg(c.slot)
        .arg(keySpec == KeySignature ? QStringLiteral("signature") : QStringLiteral("exchange"));
}

bool validId(const QString& id) {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    return pattern.match(id).hasMatch();
}

}  // namespace

QByteArray Token::cardIdentifier() const {
    return hasCid ? cid : serial.toUtf8();
}

const Container* Token::container(const QString& name) const {
    const auto it = std::find_if(containers.begin(), containers.end(),
                                 [&](const Container& c) { return c.name == name; });
    return it == containers.end() ? nullptr : &*it;
}

Container* Token::container(const QString& name) {
    return const_cast<Container*>(std::as_const(*this).container(name));
}

std::optional<QByteArray> flagFileContent(PinTag tag) {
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
    if (bytes.isEmpty()) {
        return QStringLiteral("reader name is empty");
    }
    if (bytes.size() > PYLON_READER_NAME_MAX) {
        return QStringLiteral("reader name is longer than %1 bytes").arg(PYLON_READER_NAME_MAX);
    }
    for (char ch : bytes) {
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) {
            return QStringLiteral("reader name holds a control character");
        }
    }
    return {};
}

QString validateToken(const Token& t) {
    if (!validId(t.id)) {
        return QStringLiteral("token id '%1' must be 1-64 letters, digits, '.', '_' or '-'")
            .arg(t.id);
    }
    if (t.label.toUtf8().size() > PYLON_LABEL_MAX) {
        return QStringLiteral("label is longer than %1 bytes").arg(PYLON_LABEL_MAX);
    }
    if (t.serial.toUtf8().size() > PYLON_SERIAL_LEN - 1) {
        return QStringLiteral("serial is longer than %1 characters").arg(PYLON_SERIAL_LEN - 1);
    }
    if (t.cardIdentifier().size() > PYLON_CID_LEN - 1) {
        return QStringLiteral("card identifier is longer than %1 bytes").arg(PYLON_CID_LEN - 1);
    }
    if (t.model < 0 || t.model > 9) {
        return QStringLiteral("model must be 0-9 (1-3 are the real models)");
    }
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
        if (c.slot < 0 || c.slot >= static_cast<int>(PYLON_DIR_SLOTS)) {
            return QStringLiteral("container slot must be 0-%1").arg(PYLON_DIR_SLOTS - 1);
        }
        if (c.keyPairs > 3) {
            return QStringLiteral("key-pair flags must be 0-3");
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (t.containers[j].slot == c.slot || t.containers[j].name == c.name) {
                return QStringLiteral("container '%1' repeats a name or slot").arg(c.name);
            }
        }
    }
    return {};
}

Store::Store() : Store(resolveStateDir()) {}

Store::Store(QString dir) : dir_(std::move(dir)) {}

QString Store::journalPath() const {
    return dir_ + QStringLiteral("/events.log");
}

void Store::journal(char kind, const QString& reader) const {
    const QByteArray line = QByteArray(1, kind) + '\t' + reader.toUtf8() + '\n';
    const int fd = ::open(QFile::encodeName(journalPath()).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd, line.constData(), line.size());
        ::close(fd);
    }
}

QString Store::configPath() const {
    return dir_ + QStringLiteral("/config.ini");
}

QString Store::tokenDir(const QString& id) const {
    return dir_ + QStringLiteral("/tokens/") + id;
}

std::vector<Reader> Store::loadReaders() const {
    return loadList<Reader>(dir_ + QStringLiteral("/readers.json"), json::toReader);
}

bool Store::saveReaders(const std::vector<Reader>& readers) const {
    return saveList(dir_ + QStringLiteral("/readers.json"), readers, json::fromReader);
}

std::optional<Token> Store::loadToken(const QString& id) const {
    if (!validId(id)) {
        return std::nullopt;
    }
    const QString base = tokenDir(id);
    const auto bytes = readWholeFile(base + QStringLiteral("/token.json"));
    if (!bytes) {
        return std::nullopt;
    }
    auto token = json::toToken(QJsonDocument::fromJson(*bytes).object());
    if (!token) {
        return std::nullopt;
    }
    token->id = id;
    for (Container& c : token->containers) {
        c.exchangeCert =
            readWholeFile(base + '/' + certFileName(c, KeyExchange)).value_or(QByteArray());
        c.signatureCert =
            readWholeFile(base + '/' + certFileName(c, KeySignature)).value_or(QByteArray());
    }
    return token;
}

bool Store::saveToken(const Token& token) const {
    const QString base = tokenDir(token.id);
    if (!ensureDirectory(base)) {
        return false;
    }
    QStringList keep;
    for (const Container& c : token.containers) {
        for (std::uint32_t recipe : {KeyExchange, KeySignature}) {
            const QByteArray& der = c.cert(recipe);
            if (der.isEmpty()) {
                continue;
            }
            keep << certFileName(c, recipe);
            if (!writeFileAtomic(base + '/' + certFileName(c, recipe), der)) {
                return false;
            }
        }
    }
    if (!writeFileAtomic(base + QStringLiteral("/token.json"),
                         QJsonDocument(json::fromToken(token)).toJson())) {
        return false;
    }
    // Certificates of removed containers or dropped key specs go last, so a
    // crash in between leaves extra files, never missing ones.
    for (const QString& name : QDir(base).entryList({QStringLiteral("*.der")}, QDir::Files)) {
        if (!keep.contains(name)) {
            QFile::remove(base + '/' + name);
        }
    }
    return true;
}

std::optional<QString> Store::tokenIdInReader(const QString& name) const {
    for (const Reader& r : loadReaders()) {
        if (r.name == name) {
            return r.token.isEmpty() ? std::nullopt : std::optional<QString>(r.token);
        }
    }
    return std::nullopt;
}

std::vector<Reader> Store::readers() const {
    StateLock lock(dir_, StateLock::Shared);
    return loadReaders();
}

std::optional<Reader> Store::reader(const QString& name) const {
    for (Reader& r : readers()) {
        if (r.name == name) {
            return std::move(r);
        }
    }
    return std::nullopt;
}

std::optional<Token> Store::tokenInReader(const QString& reader) const {
    StateLock lock(dir_, StateLock::Shared);
    const auto id = tokenIdInReader(reader);
    return id ? loadToken(*id) : std::nullopt;
}

PYRESULT Store::addReader(const QString& name) {
    if (!validateReaderName(name).isEmpty()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    StateLock lock(dir_, StateLock::Exclusive);
    auto list = loadReaders();
    if (std::any_of(list.begin(), list.end(), [&](const Reader& r) { return r.name == name; })) {
        return PY_OK;
    }
    list.push_back({name, {}});
    return saveReaders(list) ? PY_OK : PY_ERR_STORAGE;
}

PYRESULT Store::deleteReader(const QString& name) {
    StateLock lock(dir_, StateLock::Exclusive);
    auto list = loadReaders();
    const auto it =
        std::find_if(list.begin(), list.end(), [&](const Reader& r) { return r.name == name; });
    if (it == list.end()) {
        return PY_ERR_NO_TOKEN;
    }
    if (!it->token.isEmpty()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    list.erase(it);
    return saveReaders(list) ? PY_OK : PY_ERR_STORAGE;
}

PYRESULT Store::insert(const QString& id, const QString& readerName, QString* used) {
    if (!readerName.isEmpty() && !validateReaderName(readerName).isEmpty()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    StateLock lock(dir_, StateLock::Exclusive);
    if (!loadToken(id)) {
        return PY_ERR_NOT_FOUND;
    }
    auto list = loadReaders();
    if (std::any_of(list.begin(), list.end(), [&](const Reader& r) { return r.token == id; })) {
        return PY_ERR_BAD_ARGUMENT;  // already inserted somewhere
    }
    auto it = std::find_if(list.begin(), list.end(), [&](const Reader& r) {
        return readerName.isEmpty() ? r.token.isEmpty() : r.name == readerName;
    });
    if (it == list.end()) {
        QString name = readerName;
        for (int n = 0; name.isEmpty(); ++n) {
            const QString candidate = QStringLiteral("Virtual Reader %1").arg(n);
            if (std::none_of(list.begin(), list.end(),
                             [&](const Reader& r) { return r.name == candidate; })) {
                name = candidate;
            }
        }
        list.push_back({name, {}});
        it = list.end() - 1;
    }
    if (!it->token.isEmpty()) {
        return PY_ERR_BAD_ARGUMENT;  // reader occupied
    }
    it->token = id;
    if (used) {
        *used = it->name;
    }
    const QString name = it->name;
    if (!saveReaders(list)) {
        return PY_ERR_STORAGE;
    }
    journal('A', name);
    return PY_OK;
}

PYRESULT Store::remove(const QString& readerOrToken) {
    StateLock lock(dir_, StateLock::Exclusive);
    auto list = loadReaders();
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Reader& r) { return r.name == readerOrToken; });
    if (it == list.end()) {
        it = std::find_if(list.begin(), list.end(),
                          [&](const Reader& r) { return r.token == readerOrToken; });
    }
    if (it == list.end() || it->token.isEmpty()) {
        return PY_ERR_NO_TOKEN;
    }
    it->token.clear();
    const QString name = it->name;
    if (!saveReaders(list)) {
        return PY_ERR_STORAGE;
    }
    journal('R', name);
    return PY_OK;
}

std::vector<Token> Store::tokens() const {
    StateLock lock(dir_, StateLock::Shared);
    std::vector<Token> list;
    const QStringList ids = QDir(dir_ + QStringLiteral("/tokens"))
                                .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& id : ids) {
        if (auto t = loadToken(id)) {
            list.push_back(std::move(*t));
        }
    }
    return list;
}

std::optional<Token> Store::token(const QString& id) const {
    StateLock lock(dir_, StateLock::Shared);
    return loadToken(id);
}

PYRESULT Store::createToken(const Token& token, PinTag tag) {
    if (!validateToken(token).isEmpty()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    StateLock lock(dir_, StateLock::Exclusive);
    if (QFileInfo::exists(tokenDir(token.id))) {
        return PY_ERR_BAD_ARGUMENT;
    }
    if (!saveToken(token)) {
        return PY_ERR_STORAGE;
    }
    const auto content = flagFileContent(tag);
    if (content && !writeFileAtomic(tokenDir(token.id) + '/' + FlagFile, *content)) {
        return PY_ERR_STORAGE;
    }
    return PY_OK;
}

PYRESULT Store::deleteToken(const QString& id) {
    StateLock lock(dir_, StateLock::Exclusive);
    if (!validId(id) || !QFileInfo::exists(tokenDir(id))) {
        return PY_ERR_NOT_FOUND;
    }
    auto list = loadReaders();
    for (Reader& r : list) {
        if (r.token == id) {
            r.token.clear();
            if (!saveReaders(list)) {
                return PY_ERR_STORAGE;
            }
            journal('R', r.name);
        }
    }
    return QDir(tokenDir(id)).removeRecursively() ? PY_OK : PY_ERR_STORAGE;
}

PYRESULT Store::updateToken(const QString& id, const TokenEdit& edit) {
    StateLock lock(dir_, StateLock::Exclusive);
    auto token = loadToken(id);
    if (!token) {
        return PY_ERR_NOT_FOUND;
    }
    bool dirty = false;
    const PYRESULT result = edit(*token, &dirty);
    if (dirty) {
        if (!validateToken(*token).isEmpty()) {
            return PY_ERR_BAD_ARGUMENT;
        }
        if (!saveToken(*token)) {
            return PY_ERR_STORAGE;
        }
    }
    return result;
}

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
    static const QRegularExpression pattern(QStringLiteral("^(pinflag|ef-[0-9A-F]{4})$"));
    if (!pattern.match(file).hasMatch()) {
        return PY_ERR_BAD_ARGUMENT;
    }
    StateLock lock(dir_, StateLock::Exclusive);
    const auto id = tokenIdInReader(reader);
    if (!id || !loadToken(*id)) {
        return PY_ERR_NO_TOKEN;
    }
    const QString path = tokenDir(*id) + '/' + file;
    std::optional<QByteArray> content = readWholeFile(path);
    const std::optional<QByteArray> before = content;
    const PYRESULT result = edit(content);
    if (content != before) {
        const bool ok = content ? writeFileAtomic(path, *content) : QFile::remove(path);
        if (!ok) {
            return PY_ERR_STORAGE;
        }
    }
    return result;
}

std::optional<QByteArray> Store::flagFile(const QString& id) const {
    StateLock lock(dir_, StateLock::Shared);
    return validId(id) ? readWholeFile(tokenDir(id) + '/' + FlagFile) : std::nullopt;
}

PYRESULT Store::setFlagFile(const QString& id, const std::optional<QByteArray>& content) {
    StateLock lock(dir_, StateLock::Exclusive);
    if (!loadToken(id)) {
        return PY_ERR_NOT_FOUND;
    }
    const QString path = tokenDir(id) + '/' + FlagFile;
    if (!content) {
        return QFile::remove(path) || !QFileInfo::exists(path) ? PY_OK : PY_ERR_STORAGE;
    }
    return writeFileAtomic(path, *content) ? PY_OK : PY_ERR_STORAGE;
}

std::vector<Registration> Store::registrations() const {
    StateLock lock(dir_, StateLock::Shared);
    return loadList<Registration>(dir_ + QStringLiteral("/registrations.json"),
                                  json::toRegistration);
}

PYRESULT Store::updateRegistrations(const std::function<void(std::vector<Registration>&)>& edit) {
    StateLock lock(dir_, StateLock::Exclusive);
    const QString path = dir_ + QStringLiteral("/registrations.json");
    auto list = loadList<Registration>(path, json::toRegistration);
    edit(list);
    return saveList(path, list, json::fromRegistration) ? PY_OK : PY_ERR_STORAGE;
}

std::vector<Fault> Store::faults() const {
    StateLock lock(dir_, StateLock::Shared);
    return loadList<Fault>(dir_ + QStringLiteral("/faults.json"), json::toFault);
}

PYRESULT Store::setFault(const Fault& fault) {
    StateLock lock(dir_, StateLock::Exclusive);
    const QString path = dir_ + QStringLiteral("/faults.json");
    auto list = loadList<Fault>(path, json::toFault);
    std::erase_if(
        list, [&](const Fault& f) { return f.entry == fault.entry && f.reader == fault.reader; });
    list.push_back(fault);
    return saveList(path, list, json::fromFault) ? PY_OK : PY_ERR_STORAGE;
}

PYRESULT Store::clearFaults() {
    StateLock lock(dir_, StateLock::Exclusive);
    const QString path = dir_ + QStringLiteral("/faults.json");
    return QFile::remove(path) || !QFileInfo::exists(path) ? PY_OK : PY_ERR_STORAGE;
}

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

CacheState Store::cache() const {
    StateLock lock(dir_, StateLock::Shared);
    const auto bytes = readWholeFile(dir_ + QStringLiteral("/cache.json"));
    return json::toCache(bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject{});
}

PYRESULT Store::updateCache(const std::function<void(CacheState&)>& edit) {
    StateLock lock(dir_, StateLock::Exclusive);
    const QString path = dir_ + QStringLiteral("/cache.json");
    const auto bytes = readWholeFile(path);
    CacheState state =
        json::toCache(bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject{});
    edit(state);
    return writeFileAtomic(path, QJsonDocument(json::fromCache(state)).toJson()) ? PY_OK
                                                                                 : PY_ERR_STORAGE;
}

}  // namespace tokensim
