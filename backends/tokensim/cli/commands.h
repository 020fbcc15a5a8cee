#pragma once

#include <QStringList>

namespace tokensim::cli {

// Exit codes: 0 done, 1 the store refused or failed, 2 bad arguments (the
// store is left untouched).
enum Exit { Done = 0, Failed = 1, Usage = 2 };

// Runs one command (args[0]) with its arguments.
int runCommand(const QStringList& args);
void printUsage();

}  // namespace tokensim::cli
