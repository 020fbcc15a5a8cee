// Probe for browserwatch_bench.sh. Modes:
//   idle SECONDS          an event loop doing nothing
//   walk SECONDS          a 10 ms timer walking /proc for browser processes
//   watch SECONDS         the pidfd watch with its 250 ms discovery pass
//   latency FAKE ROUNDS   time from killing a browser-named process to the watch noticing
//   tray SECONDS          a minimal Qt tray program (needs a display)
// Prints "cpu_us=<process CPU in microseconds> ticks=<10 ms ticks covered>" or
// latency figures.
#include "browser/browserprocesses.h"
#include "browser/browserprocesswatch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// The CPU time of every thread of the process, in microseconds: for example, 2 s and 500000 ns
// give 2000000 + 500 = 2000500.
double cpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// The names a browser installed at that path runs under, used by the walk and watch modes.
const QStringList kNames =
    pylon::BrowserExecutableNames(QStringLiteral("/usr/lib/chromium/chromium"));

// ticks counts 10 ms periods, so 10 seconds gives 1000, and cpu_us divided by ticks is the cost of
// one walk tick.
int runFor(QCoreApplication& app, int seconds) {
    const double start = cpuMicros();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    std::printf("cpu_us=%.0f ticks=%d\n", cpuMicros() - start, seconds * 100);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? argv[1] : "";
    // The second argument defaults to 10 seconds. In latency mode it is the fake path, and it is
    // read again below.
    const int arg = argc > 2 ? QByteArray(argv[2]).toInt() : 10;
    // The tray mode needs a QApplication for widgets, while the other modes run on a
    // QCoreApplication.
    if (mode == "tray") {
        QApplication app(argc, argv);
        QSystemTrayIcon icon(QIcon(QPixmap(16, 16)));
        icon.show();
        return runFor(app, arg);
    }
    QCoreApplication app(argc, argv);
    if (mode == "idle") {
        return runFor(app, arg);
    }
    if (mode == "walk") {
        QTimer timer;
        uint32_t seen = 0;
        QObject::connect(&timer, &QTimer::timeout, &app,
                         [&seen] { seen = pylon::CountBrowserProcesses(kNames); });
        timer.start(10);
        const int rc = runFor(app, arg);
        std::printf("browsers=%u\n", seen);
        return rc;
    }
    if (mode == "watch") {
        // The callback is empty, so only the cost of watching is measured.
        pylon::BrowserProcessWatch watch(kNames, [] {});
        watch.setActive(true);
        const int rc = runFor(app, arg);
        std::printf("browsers=%u\n", watch.count());
        return rc;
    }
    if (mode == "latency" && argc > 3) {
        const QString fake = QString::fromLocal8Bit(argv[2]);
        const int rounds = QByteArray(argv[3]).toInt();
        QElapsedTimer clock;
        qint64 noticed = -1;
        // Only the last path component is watched for, so /tmp/chromium gives "chromium". The
        // callback records the nanoseconds elapsed since the kill.
        pylon::BrowserProcessWatch watch({fake.section('/', -1)},
                                         [&] { noticed = clock.nsecsElapsed(); });
        watch.setActive(true);
        std::vector<double> millis;
        for (int i = 0; i < rounds; ++i) {
            const uint32_t before = watch.count();
            QProcess process;
            // The fake is run with a shell's "-c"; "read line" blocks on stdin, so the process
            // lives until it is killed.
            process.start(fake, {"-c", "read line"});
            process.waitForStarted();
            QElapsedTimer wait;
            wait.start();
            // Waits up to 5 s for the discovery pass to count the new process, so only a process
            // the watch knows about is killed and timed.
            while (watch.count() == before && wait.elapsed() < 5000) {
                app.processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            // Reset just before timing, so a callback from the discovery does not count as a
            // notice.
            noticed = -1;
            clock.start();
            ::kill(pid_t(process.processId()), SIGKILL);
            while (noticed < 0 && clock.elapsed() < 5000) {
                app.processEvents(QEventLoop::WaitForMoreEvents, 50);
            }
            // A round with no notice within 5 s is recorded as 5000 ms.
            millis.push_back(noticed < 0 ? 5000.0 : double(noticed) / 1e6);
            process.waitForFinished();
        }
        std::sort(millis.begin(), millis.end());
        // The median is the element at index size/2 of the sorted list, which is the upper middle
        // for an even count: with 4 rounds, it is index 2.
        std::printf("latency_ms median=%.2f max=%.2f rounds=%d\n", millis[millis.size() / 2],
                    millis.back(), rounds);
        return 0;
    }
    // Reached by an unknown mode, or by latency without both FAKE and ROUNDS.
    std::fprintf(stderr, "usage: %s idle|walk|watch|tray SECONDS | latency FAKE ROUNDS\n", argv[0]);
    return 2;
}
