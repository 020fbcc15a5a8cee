// tokensim: creates, inserts, removes and edits the virtual backend's tokens.

#include "commands.h"
#include "output.h"

#include <QCoreApplication>
#include <QStringDecoder>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // From argv itself: QCoreApplication::arguments() would have replaced
    // invalid UTF-8 with U+FFFD already, and a label must not change silently.
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString arg = strict.decode(QByteArrayView(argv[i]));
        if (strict.hasError()) {
            tokensim::cli::err(QStringLiteral("argument %1 is not valid UTF-8").arg(i));
            return tokensim::cli::Usage;
        }
        args << arg;
    }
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
