// tokensim: creates, inserts, removes and edits the virtual backend's tokens.

#include "commands.h"
#include "output.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == QStringLiteral("--state")) {
        qputenv("TOKENSIM_STATE_DIR", args[1].toLocal8Bit());
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        tokensim::cli::err(QStringLiteral("no command given"));
        tokensim::cli::printUsage();
        return tokensim::cli::Usage;
    }
    return tokensim::cli::runCommand(args);
}
