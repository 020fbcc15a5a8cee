/*
 * Turns main()'s argument list into a CommandLine: run (with or without --show), help, version, or
 * a refusal with exit code 2. QCommandLineParser checks the arguments. Qt's own options are
 * declared to it but hidden, so its refusal of unknown options lets them through to QApplication.
 * Parse errors are checked first, then --help, then --version, then stray positional arguments.
 */
#include "commandline.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace pylon {

namespace {

constexpr int kUsageError = 2;

// The options QGuiApplication and QApplication take out of argv themselves;
// accepted here so that refusing unknown options does not refuse them.
struct QtOption {
    const char* name;
    bool takesValue;
};
// Each entry marked takesValue gets a value name below, which makes the parser expect a value
// after it, as in -platform xcb; the others are plain switches.
constexpr QtOption kQtOptions[] = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"display", true},         {"geometry", true},
    {"style", true},           {"stylesheet", true},
    {"reverse", false},        {"widgetcount", false},
    {"nograb", false},         {"dograb", false},
    {"sync", false},
};

QString programName(const QStringList& arguments) {
    // An empty list gives the default name; otherwise the path is dropped, so /usr/bin/pylon is
    // named pylon.
    return arguments.isEmpty() ? QStringLiteral("pylon") : QFileInfo(arguments.first()).fileName();
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    // "-platform xcb" is one option with a value, not -p -l -a ...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral(
        "Tray tool for USB cryptographic tokens: announces insertions and removals,\n"
        "registers the token's certificates for the browser and manages the token's\n"
        "label, PIN and certificates. It takes no arguments; see pylon(1)."));
    const QCommandLineOption show(
        QStringLiteral("show"),
        QStringLiteral("Show the window at start, or the window of the Pylon already running."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(show);
    for (const QtOption& qt : kQtOptions) {
        QCommandLineOption option(QString::fromLatin1(qt.name));
        if (qt.takesValue) {
            option.setValueName(QStringLiteral("value"));
        }
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    const QString name = programName(arguments);
    CommandLine result;
    // parse() fails on an unknown option or on an option missing its value; the message then
    // points at --help.
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Refuse;
        result.text = QStringLiteral("%1: %2\nTry '%1 --help'.\n").arg(name, parser.errorText());
        result.exitCode = kUsageError;
        return result;
    }
    // Help is tested before version and before stray arguments, so pylon --version --help prints
    // the help and pylon --help foo is not refused.
    if (parser.isSet(help)) {
        result.action = CommandLine::Action::Help;
        QString text = parser.helpText();
        // The usage line names the program as it was started.
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        // The text up to the first newline is Qt's usage line; it is replaced, and the rest, from
        // that newline on, is kept.
        result.text = QStringLiteral("Usage: %1 [options]").arg(name) + text.mid(end);
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::Action::Version;
        result.text = QStringLiteral("%1 %2\n").arg(name, QStringLiteral(PYLON_VERSION));
        return result;
    }
    // Only the first stray argument is named: pylon foo bar reports 'foo'.
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty()) {
        result.action = CommandLine::Action::Refuse;
        result.text = QStringLiteral("%1: unexpected argument '%2'\nTry '%1 --help'.\n")
                          .arg(name, extra.first());
        result.exitCode = kUsageError;
        return result;
    }
    result.show = parser.isSet(show);
    return result;
}

}  // namespace pylon
