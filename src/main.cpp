#include "app/cpylonapp.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The tool lives in the tray: closing the window must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    CPylonApp pylon(QApplication::applicationFilePath());
    if (!pylon.InitInstance()) {
        pylon.ExitInstance();
        return pylon.exitCode();
    }
    const int loop = QApplication::exec();
    const int code = pylon.ExitInstance();
    return code != 0 ? code : loop;
}
