/*
 * Resolves the call-log path and appends one tab-separated line per entry-point call.
 * TOKENSIM_CALL_LOG wins when it is set and non-empty; otherwise the CallLog configuration key
 * decides, and an empty path turns logging off. The whole line is built first, then written with
 * one call to a file opened in append mode on every call.
 */
#include "calllog.h"

#include "base/uniquefd.h"

#include "config.h"
#include "store.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tokensim {

QString callLogPath(const Store& store) {
    if (const char* env = std::getenv("TOKENSIM_CALL_LOG"); env && *env) {
        return QString::fromLocal8Bit(env);
    }
    return configString(store, QStringLiteral("CallLog"), QString());
}

void appendCallLog(const Store& store, const char* entry, const char* reader,
                   std::uint32_t result) {
    const QString path = callLogPath(store);
    if (path.isEmpty()) {
        return;
    }
    std::string line = entry ? entry : "?";
    line += '\t';
    // Reader names come from callers: keep the line a line.
    for (const char* p = reader; p && *p && p - reader < PYLON_READER_NAME_MAX; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        line += (ch < 0x20 || ch == 0x7f) ? '?' : static_cast<char>(ch);
    }
    char code[16];
    std::snprintf(code, sizeof code, "\t0x%08X\n", static_cast<unsigned>(result));
    line += code;
    const pylon::UniqueFd fd(::open(QFile::encodeName(path).constData(),
                                    O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd.valid()) {
        return;
    }
    [[maybe_unused]] const ssize_t written = ::write(fd.get(), line.data(), line.size());
}

}  // namespace tokensim
