/*
 * Writes lines in the locale's 8-bit encoding: plain to stdout, prefixed to stderr.
 */
#include "output.h"

#include <cstdio>

namespace tokensim::cli {

void out(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
}

void err(const QString& text) {
    std::fprintf(stderr, "tokensim: %s\n", text.toLocal8Bit().constData());
}

}  // namespace tokensim::cli
