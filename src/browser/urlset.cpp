/*
 * Reads and writes the URL settings INI file through CIni, whose path comes from CProfile. The
 * Setting section holds SetEvent, TotalNum and the keys URL0, URL1 and so on. Other sections hold
 * the REQUEST_CERT values and IECLOSED_PROMPT. The flag readers give 0 or 1. ReadUrlList reads
 * only the URLn keys the file actually contains below TotalNum. SaveUrlList replaces the whole
 * Setting section and then reads it back to confirm. The token helpers ask the token binding how
 * many containers a reader's token holds.
 */
#include "urlset.h"

#include "base/regularfile.h"
#include "ini/cini.h"
#include "ini/cprofile.h"
#include "token/tokenbinding.h"

#include <QFile>

#include <set>

namespace pylon {

namespace {

const QString kSetting = QStringLiteral("Setting");
const QString kRequestSection = QStringLiteral("REQUEST_CERT");
constexpr int kEntryBytes = 1024;

QString urlKey(int index) {
    return QStringLiteral("URL%1").arg(index);
}

// An absent key reads as the empty default. A value is cut to what fits in kEntryBytes.
QString readEntry(const CIni& ini, const char* section, const QString& key) {
    char buffer[kEntryBytes];
    ini.ReadString(section, key.toUtf8().constData(), buffer, kEntryBytes, "");
    return QString::fromUtf8(buffer);
}

// Indices n for which a line "URLn=" exists anywhere in the file, n written
// as "URL%d" writes it. A superset of the keys the section holds, so reading
// only these gives the same list as counting up to TotalNum.
std::set<int> urlIndicesInFile(const QString& path) {
    std::set<int> indices;
    const ini::FileRead file = ini::readRegularFile(path);
    for (const QByteArray& raw : file.data.split('\n')) {
        const QByteArray line = raw.trimmed();
        const qsizetype equals = line.indexOf('=');
        // Needs "URL" in any case plus at least one character before the "=". For example, "url12
        // = x" has its "=" at 6, and the digits part is "12".
        if (equals < 4 || qstrnicmp(line.constData(), "URL", 3) != 0) {
            continue;
        }
        const QByteArray digits = line.mid(3, equals - 3).trimmed();
        bool ok = false;
        const int index = digits.toInt(&ok);
        // Only the plain decimal form counts. "URL012" is skipped because 12 prints as "12", not
        // "012".
        if (ok && index >= 0 && QByteArray::number(index) == digits) {
            indices.insert(index);
        }
    }
    return indices;
}

}  // namespace

QString UrlSetPath() {
    return CProfile().UrlSetPath();
}

int ReadSetEvent(const QString& urlSetPath) {
    return CIni(urlSetPath).ReadInt(kSetting, QStringLiteral("SetEvent"), 0);
}

// False both when the call fails and when containers exist, so only a confirmed empty token
// counts.
bool IsTokenWithoutContainers(const TokenBinding& api, const QByteArray& reader) {
    uint32_t count = 0;
    return api.QC_GetContainerNum(0, reader.constData(), &count) == PY_OK && count == 0;
}

int ReadRequestFlag(const TokenBinding& api, const QByteArray& reader, const QString& urlSetPath) {
    if (!IsTokenWithoutContainers(api, reader)) {
        return 0;
    }
    // The request flag applies only to a token with no containers. Any positive REQUEST value
    // becomes 1.
    return CIni(urlSetPath).ReadInt(kRequestSection, QStringLiteral("REQUEST"), 0) > 0 ? 1 : 0;
}

int ReadIeClosedPrompt(const QString& urlSetPath) {
    return CIni(urlSetPath)
                       .ReadInt(QStringLiteral("IECLOSED_PROMPT"), QStringLiteral("Prompt"), 0) > 0
               ? 1
               : 0;
}

QStringList ReadUrlList(const QString& urlSetPath) {
    const CIni ini(urlSetPath);
    const int total = ini.ReadInt(kSetting, QStringLiteral("TotalNum"), 0);
    QStringList entries;
    if (total <= 0) {
        return entries;
    }
    // The set is sorted, so the first index at or past TotalNum ends the loop. For example,
    // TotalNum=3 with URL0, URL2 and URL5 in the file reads URL0 and URL2. Empty entries are left
    // out.
    for (const int index : urlIndicesInFile(urlSetPath)) {
        if (index >= total) {
            break;
        }
        const QString entry = readEntry(ini, "Setting", urlKey(index));
        if (!entry.isEmpty()) {
            entries << entry;
        }
    }
    return entries;
}

QString ReadRequestAddress(const QString& urlSetPath) {
    return readEntry(CIni(urlSetPath), "REQUEST_CERT", QStringLiteral("REQUEST_ADDR"));
}

bool UrlListContains(const QStringList& entries, const QString& location) {
    for (const QString& entry : entries) {
        // Matches when the entry appears anywhere in the location, ignoring case. Empty entries
        // are skipped because an empty string is contained in every location.
        if (!entry.isEmpty() && location.contains(entry, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

int UrlListContains(const QString& urlSetPath, const QString& location) {
    return UrlListContains(ReadUrlList(urlSetPath), location) ? 1 : 0;
}

bool SaveUrlList(const QString& urlSetPath, int setEvent, const QStringList& entries) {
    const CIni ini(urlSetPath);
    // Any nonzero setEvent is stored as 1.
    const QString setEventText = setEvent != 0 ? QStringLiteral("1") : QStringLiteral("0");
    QList<std::pair<QString, QString>> keys{{QStringLiteral("SetEvent"), setEventText}};
    // With an empty list only SetEvent is given. The check below then expects TotalNum to read as
    // its default of 0.
    if (!entries.isEmpty()) {
        keys.append({QStringLiteral("TotalNum"), QString::number(entries.size())});
        for (int i = 0; i < entries.size(); ++i) {
            keys.append({urlKey(i), entries[i]});
        }
    }
    // One replacement of the file: a refused entry or a save cut short leaves
    // the previous list whole.
    const bool written = ini.ReplaceSection(kSetting, keys);
    // A write can report success on a file another program replaces at once.
    return written && ini.ReadString(kSetting, QStringLiteral("SetEvent")) == setEventText &&
           ini.ReadInt(kSetting, QStringLiteral("TotalNum"), 0) == entries.size();
}

}  // namespace pylon
