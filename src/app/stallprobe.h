#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

namespace pylon {

// For benchmarks only (main() creates it when PYLON_STALL_LOG names a file):
// a short timer on the GUI thread notes every late tick, so a run can tell
// how long the window stayed frozen. Each line is
// "<ms since the epoch at the late tick> <ms the tick came late>".
class StallProbe : public QObject {
    Q_OBJECT
public:
    StallProbe(const QString& logPath, QObject* parent = nullptr);

private:
    void tick();

    QFile log_;
    QTimer timer_;
    QElapsedTimer since_;
};

}  // namespace pylon
