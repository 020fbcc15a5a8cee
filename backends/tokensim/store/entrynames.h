#pragma once

#include <QString>
#include <QStringList>

namespace tokensim {

// Every entry point of the two libraries (the names of tokenapi.h), for
// checking fault targets and call-log names.
const QStringList& deviceEntryPoints();
const QStringList& commandEntryPoints();
bool isEntryPoint(const QString& name);

}  // namespace tokensim
