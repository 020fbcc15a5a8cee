#pragma once

#include <QString>

namespace tokensim::cli {

void out(const QString& text);  // a line on stdout
void err(const QString& text);  // "tokensim: " + text on stderr

}  // namespace tokensim::cli
