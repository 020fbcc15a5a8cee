#include "app/cpylonapp.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The tool lives in the tray: closing the window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    CPylonApp pylon(QApplication::applicationFilePath());
    // Scripted runs (end-to-end tests) answer boxes instead of showing them.
    const QString boxLog = qEnvironmentVariable("PYLON_BOX_LOG");
    if (!boxLog.isEmpty()) {
        pylon.context().boxes.setResponder(pylon::MessageBoxes::recorderToFile(boxLog));
    }
    if (!pylon.InitInstance()) {
        pylon.ExitInstance();
        return pylon.exitCode();
    }
    const int loop = QApplication::exec();
    const int code = pylon.ExitInstance();
    return code != 0 ? code : loop;
}
