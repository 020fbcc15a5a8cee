#include "privateprofile.h"

#include "base/directorylock.h"
#include "base/regularfile.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <optional>

namespace pylon::ini {
namespace {

// One file as raw lines, so a write can keep everything it does not touch.
struct Lines {
    QList<QByteArray> lines;
    QByteArray eol = "\n";
};

Lines parse(QByteArray data) {
    Lines out;
    if (data.startsWith("\xEF\xBB\xBF")) {
        data.remove(0, 3);
    }
    if (data.contains("\r\n")) {
        out.eol = "\r\n";
    }
    data.replace("\r\n", "\n");
    out.lines = data.split('\n');
    if (!out.lines.isEmpty() && out.lines.constLast().isEmpty()) {
        out.lines.removeLast();
    }
    return out;
}

// For reading: a missing file, and one that cannot or must not be read, holds
// no keys (the latter is told once).
Lines load(const QString& path) {
    FileRead file = readRegularFile(path);
    if (file.status != FileRead::Ok) {
        if (file.status != FileRead::Missing) {
            reportProblem(path, file.problem);
        }
        return {};
    }
    return parse(std::move(file.data));
}

// For a write: only a missing file counts as empty. A file that is there but
// cannot be read (no read permission, no descriptor left, not a regular
// file) would be replaced by the one line written: the write fails instead.
std::optional<Lines> loadForWrite(const QString& path) {
    FileRead file = readRegularFile(path);
    switch (file.status) {
        case FileRead::Ok:
            return parse(std::move(file.data));
        case FileRead::Missing:
            return Lines{};
        default:
            reportProblem(path, QStringLiteral("not written: ") + file.problem);
            return std::nullopt;
    }
}

bool save(const QString& path, const Lines& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    for (const QByteArray& line : content.lines) {
        file.write(line);
        file.write(content.eol);
    }
    return file.commit();
}

bool sameName(const QByteArray& a, const QString& b) {
    return QString::fromUtf8(a).compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// "[name]" gives name; anything else gives nothing.
std::optional<QByteArray> sectionName(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (!t.startsWith('[')) {
        return std::nullopt;
    }
    const qsizetype close = t.indexOf(']');
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

bool isComment(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    return t.isEmpty() || t.startsWith(';');
}

struct KeyLine {
    QByteArray key;
    QByteArray value;
};

std::optional<KeyLine> keyLine(const QByteArray& line) {
    if (isComment(line)) {
        return std::nullopt;
    }
    const qsizetype eq = line.indexOf('=');
    if (eq < 0) {
        return std::nullopt;
    }
    QByteArray value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
    }
    return KeyLine{line.left(eq).trimmed(), value};
}

// Index range [begin, end) of the first section called `section`: begin is
// its header line, end the next header or the end of the file.
std::optional<std::pair<qsizetype, qsizetype>> findSection(const Lines& content,
                                                           const QString& section) {
    for (qsizetype i = 0; i < content.lines.size(); ++i) {
        const auto name = sectionName(content.lines[i]);
        if (!name || !sameName(*name, section)) {
            continue;
        }
        qsizetype end = i + 1;
        while (end < content.lines.size() && !sectionName(content.lines[end])) {
            ++end;
        }
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

std::optional<qsizetype> findKey(const Lines& content, std::pair<qsizetype, qsizetype> range,
                                 const QString& key) {
    for (qsizetype i = range.first + 1; i < range.second; ++i) {
        const auto kv = keyLine(content.lines[i]);
        if (kv && sameName(kv->key, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// Characters that would end the line early or cut the text short.
bool breaksLine(const QString& text) {
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) ||
           text.contains(QChar(u'\0'));
}

bool writable(const QString& section, const QString& key, const QString& value) {
    const QString k = key.trimmed();
    if (section.trimmed().isEmpty() || k.isEmpty()) {
        return false;
    }
    if (breaksLine(section) || breaksLine(key) || breaksLine(value)) {
        return false;
    }
    // "[a]b" would come back as section "a"; a key with "=" as another key.
    if (section.contains(QLatin1Char(']'))) {
        return false;
    }
    return !k.contains(QLatin1Char('=')) && !k.startsWith(QLatin1Char('[')) &&
           !k.startsWith(QLatin1Char(';'));
}

// The read rule lives in ProfileSnapshot alone; a single lookup is a
// snapshot of one use.
std::optional<QByteArray> lookup(const QString& path, const QString& section, const QString& key) {
    if (section.isEmpty() || key.isEmpty()) {
        return std::nullopt;
    }
    return ProfileSnapshot::read(path).value(section, key);
}

}  // namespace

std::size_t readProfileString(const QString& path, const QString& section, const QString& key,
                              const char* defaultValue, char* buffer, std::size_t capacity) {
    if (!buffer || capacity == 0) {
        return 0;
    }
    const auto found = lookup(path, section, key);
    const QByteArray value = found ? *found : QByteArray(defaultValue ? defaultValue : "");
    const std::size_t n =
        std::min<std::size_t>(static_cast<std::size_t>(value.size()), capacity - 1);
    std::memcpy(buffer, value.constData(), n);
    buffer[n] = '\0';
    return n;
}

std::optional<QByteArray> readProfileValue(const QString& path, const QString& section,
                                           const QString& key) {
    return lookup(path, section, key);
}

QString readProfileString(const QString& path, const QString& section, const QString& key,
                          const QString& defaultValue) {
    const auto found = lookup(path, section, key);
    return found ? QString::fromUtf8(*found) : defaultValue;
}

int readProfileInt(const QString& path, const QString& section, const QString& key,
                   int defaultValue) {
    return profileIntOf(lookup(path, section, key), defaultValue);
}

ProfileSnapshot ProfileSnapshot::read(const QString& path) {
    ProfileSnapshot snapshot;
    const Lines content = load(path);
    // Only the first section of a name counts, as in findSection.
    QHash<QString, QByteArray>* current = nullptr;
    for (const QByteArray& line : content.lines) {
        if (const auto name = sectionName(line)) {
            const QString folded = QString::fromUtf8(*name).toCaseFolded();
            current = snapshot.sections_.contains(folded) ? nullptr : &snapshot.sections_[folded];
            continue;
        }
        if (!current) {
            continue;
        }
        if (auto kv = keyLine(line)) {
            // The first key of a name wins.
            const QString folded = QString::fromUtf8(kv->key).toCaseFolded();
            if (!current->contains(folded)) {
                current->insert(folded, std::move(kv->value));
            }
        }
    }
    return snapshot;
}

std::optional<QByteArray> ProfileSnapshot::value(const QString& section, const QString& key) const {
    if (section.isEmpty() || key.isEmpty()) {
        return std::nullopt;
    }
    const auto keys = sections_.constFind(section.trimmed().toCaseFolded());
    if (keys == sections_.constEnd()) {
        return std::nullopt;
    }
    const auto found = keys->constFind(key.trimmed().toCaseFolded());
    return found == keys->constEnd() ? std::nullopt : std::optional<QByteArray>(*found);
}

int profileIntOf(const std::optional<QByteArray>& found, int defaultValue) {
    if (!found || found->isEmpty()) {
        return defaultValue;
    }
    const QByteArray& s = *found;
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i + 1 < s.size() && s[i] == '0') {
        const char p = static_cast<char>(s[i + 1] | 0x20);
        base = p == 'x' ? 16 : p == 'o' ? 8 : p == 'b' ? 2 : 10;
        if (base != 10) {
            i += 2;
        }
    }
    // Unsigned wrap-around, as the classic reader returns a UINT.
    quint32 value = 0;
    for (; i < s.size(); ++i) {
        const char c = static_cast<char>(s[i] | 0x20);
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        }
        if (digit < 0 || digit >= base) {
            break;
        }
        value = value * static_cast<quint32>(base) + static_cast<quint32>(digit);
    }
    return static_cast<int>(negative ? 0u - value : value);
}

namespace {

// One read-modify-write under the lock of the folder that is written, saved
// once. A link is resolved first, so the lock, the read and the save all
// see the same file.
template <class Change>
bool modify(const QString& path, Change change) {
    const QString target = writtenPath(path);
    const DirectoryLock lock(target);
    if (!lock.locked()) {
        if (lock.busy()) {
            reportProblem(path, QStringLiteral("not written: another writer holds its folder"));
        }
        return false;
    }
    std::optional<Lines> content = loadForWrite(target);
    if (!content) {
        return false;
    }
    // A change that finds nothing to do leaves the file as it is.
    return !change(*content) || save(target, *content);
}

QByteArray keyValueLine(const QString& key, const QString& value) {
    return key.trimmed().toUtf8() + '=' + value.toUtf8();
}

}  // namespace

bool writeProfileString(const QString& path, const QString& section, const QString& key,
                        const QString& value) {
    if (!writable(section, key, value)) {
        return false;
    }
    return modify(path, [&](Lines& content) {
        const QByteArray line = keyValueLine(key, value);
        const auto range = findSection(content, section);
        if (!range) {
            content.lines.append('[' + section.trimmed().toUtf8() + ']');
            content.lines.append(line);
            return true;
        }
        if (const auto at = findKey(content, *range, key)) {
            content.lines[*at] = line;
            return true;
        }
        // After the section's last non-blank line, so blank separators stay put.
        qsizetype insertAt = range->second;
        while (insertAt > range->first + 1 && content.lines[insertAt - 1].trimmed().isEmpty()) {
            --insertAt;
        }
        content.lines.insert(insertAt, line);
        return true;
    });
}

bool deleteProfileKey(const QString& path, const QString& section, const QString& key) {
    return modify(path, [&](Lines& content) {
        const auto range = findSection(content, section);
        const auto at = range ? findKey(content, *range, key) : std::nullopt;
        if (!at) {
            return false;
        }
        content.lines.removeAt(*at);
        return true;
    });
}

bool deleteProfileSection(const QString& path, const QString& section) {
    return modify(path, [&](Lines& content) {
        const auto range = findSection(content, section);
        if (!range) {
            return false;
        }
        content.lines.remove(range->first, range->second - range->first);
        return true;
    });
}

bool replaceProfileSection(const QString& path, const QString& section,
                           const QList<std::pair<QString, QString>>& keys) {
    for (const auto& [key, value] : keys) {
        if (!writable(section, key, value)) {
            return false;
        }
    }
    if (keys.isEmpty() && !writable(section, QStringLiteral("k"), QString())) {
        return false;
    }
    return modify(path, [&](Lines& content) {
        QList<QByteArray> block{'[' + section.trimmed().toUtf8() + ']'};
        for (const auto& [key, value] : keys) {
            block.append(keyValueLine(key, value));
        }
        const auto range = findSection(content, section);
        if (!range) {
            content.lines.append(block);
            return true;
        }
        // The header keeps its spelling; blank lines that separated the old
        // section from the next stay.
        block[0] = content.lines[range->first];
        qsizetype end = range->second;
        while (end > range->first + 1 && content.lines[end - 1].trimmed().isEmpty()) {
            --end;
        }
        content.lines.remove(range->first, end - range->first);
        for (qsizetype i = 0; i < block.size(); ++i) {
            content.lines.insert(range->first + i, block[i]);
        }
        return true;
    });
}

}  // namespace pylon::ini
