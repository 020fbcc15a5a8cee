/*
 * Produces display texts. TextSource fetches a library text and copies it at once, and compose
 * fills a fixed format with pieces; both cut the result to the caller's byte budget with
 * fitToBuffer.
 */
#include "textsource.h"

#include "base/utf8cut.h"
#include "token/tokenbinding.h"

namespace pylon {

QString TextSource::text(const char* section, const char* key, std::size_t bufferBytes) const {
    // The library pointer becomes a QString within this one expression, before any later
    // LngLoadString call on this thread could replace the text.
    return fitToBuffer(QString::fromUtf8(api_.LngLoadString(section, key)), bufferBytes);
}

QString compose(const char* fixedFormat, const QStringList& pieces, std::size_t bufferBytes) {
    QString out;
    qsizetype next = 0;
    for (const char* p = fixedFormat; p && *p; ++p) {
        if (*p != '%') {
            // Formats are plain ASCII literals; anything else is taken as is.
            out += QLatin1Char(*p);
            continue;
        }
        const char conversion = p[1];
        if (conversion == '%') {
            out += QLatin1Char('%');
            ++p;
        } else if (conversion == 's' || conversion == 'd') {
            if (next < pieces.size()) {
                out += pieces[next];
            }
            // The piece index advances even when the piece is missing, so "%s-%s" with one piece
            // gives that piece followed by "-".
            ++next;
            ++p;
        } else {
            // An unknown conversion such as "%x" keeps the percent sign, and the next turn copies
            // "x" literally; a trailing "%" also stays.
            out += QLatin1Char('%');
        }
    }
    return fitToBuffer(out, bufferBytes);
}

}  // namespace pylon
