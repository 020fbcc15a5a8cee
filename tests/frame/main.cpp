#include <QApplication>
#include <QTest>

#include "framesuite.h"

// The suites of one run, in turn; one world for all of them.
int runFrameStartUp(int argc, char** argv);
int runFrameTokenEvents(int argc, char** argv);
int runFrameTrayAndExit(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    int failed = 0;
    failed += runFrameStartUp(argc, argv);
    failed += runFrameTokenEvents(argc, argv);
    failed += runFrameTrayAndExit(argc, argv);
    // Library threads end here, while the process (and its crypto library's
    // per-thread state) is still whole.
    FrameContext::binding().release();
    frame_suite::world().reset();
    return failed == 0 ? 0 : 1;
}
