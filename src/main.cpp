#include "app/cmainframe.h"
#include "app/commandline.h"
#include "app/cpylonapp.h"
#include "app/stallprobe.h"
#include "platform/signalbridge.h"

#include <QApplication>

#include <csignal>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[]) {
    // First of all: a logout, `kill` or Ctrl+C ends the tool as its exit
    // command does, also while Qt is still connecting to the display; the
    // request waits in the pipe for the loop.
    pylon::SignalBridge::catchEarly({SIGTERM, SIGHUP, SIGINT});
    bool showAtStart = false;
    {
        QStringList arguments;
        for (int i = 0; i < argc; ++i) {
            arguments << QString::fromLocal8Bit(argv[i]);
        }
        // --help and --version need no display.
        const pylon::CommandLine command = pylon::parseCommandLine(arguments);
        if (command.action != pylon::CommandLine::Action::Run) {
            const QByteArray text = command.text.toLocal8Bit();
            std::fputs(text.constData(), command.exitCode == 0 ? stdout : stderr);
            return command.exitCode;
        }
        showAtStart = command.show;
    }
    QApplication app(argc, argv);
    // The tool lives in the tray: closing the window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    pylon::SignalBridge endRequests({SIGTERM, SIGHUP, SIGINT});
    std::unique_ptr<pylon::StallProbe> probe;
    if (const QString stallLog = qEnvironmentVariable("PYLON_STALL_LOG"); !stallLog.isEmpty()) {
        probe = std::make_unique<pylon::StallProbe>(stallLog);
    }
    CPylonApp pylon(QApplication::applicationFilePath(), showAtStart);
    // Until the frame exists nothing needs undoing, and only a message box of
    // the start-up can run the loop: the request ends the process as usual.
    const QMetaObject::Connection early =
        QObject::connect(&endRequests, &pylon::SignalBridge::received, &app, [](int number) {
            std::signal(number, SIG_DFL);
            std::raise(number);
        });
    if (!pylon.InitInstance()) {
        pylon.ExitInstance();
        return pylon.exitCode();
    }
    QObject::disconnect(early);
    CMainFrame* frame = pylon.mainFrame();
    QObject::connect(&endRequests, &pylon::SignalBridge::received, frame,
                     [frame](int) { frame->exitWithoutAsking(); });
    // The session manager ends the session by quitting the application.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, frame,
                     [frame] { frame->exitWithoutAsking(); });
    const int loop = QApplication::exec();
    const int code = pylon.ExitInstance();
    return code != 0 ? code : loop;
}
