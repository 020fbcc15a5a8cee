#include "stallprobe.h"

#include <QDateTime>

namespace pylon {

namespace {
constexpr int kPeriodMs = 5;
// Shorter delays are timer noise on a busy machine, not a frozen window.
constexpr qint64 kReportedMs = 20;
}  // namespace

StallProbe::StallProbe(const QString& logPath, QObject* parent) : QObject(parent), log_(logPath) {
    if (!log_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        return;
    }
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &StallProbe::tick);
    timer_.start(kPeriodMs);
}

void StallProbe::tick() {
    // Measured from the first turn of the event loop: what comes before is
    // start-up, not a frozen window.
    if (!since_.isValid()) {
        since_.start();
        return;
    }
    const qint64 late = since_.restart() - kPeriodMs;
    if (late >= kReportedMs) {
        log_.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ' +
                   QByteArray::number(late) + '\n');
    }
}

}  // namespace pylon
