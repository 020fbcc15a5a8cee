#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTest>

// Moves the calling process into a network namespace of its own with only
// loopback up, so nothing it or its children start (a browser above all)
// can reach another address. Call first thing in main(), before any thread
// exists: the namespace belongs to the calling thread and what it starts
// later. Needs root (CI runs as root); false with the reason otherwise,
// which loopbackOnlyNetworkProblem() then gives.
bool enterLoopbackOnlyNetwork(QString* why);
// Empty once enterLoopbackOnlyNetwork() succeeded.
QString loopbackOnlyNetworkProblem();

// First thing in a test that starts a browser, real or a stand-in: skips it
// unless the suite's main() entered the loopback-only network.
#define PYLON_SKIP_OUTSIDE_LOOPBACK_ONLY_NETWORK()                                \
    do {                                                                          \
        if (!loopbackOnlyNetworkProblem().isEmpty()) {                            \
            QSKIP(qPrintable(QStringLiteral("no browser outside a loopback-only " \
                                            "network: ") +                        \
                             loopbackOnlyNetworkProblem()));                      \
        }                                                                         \
    } while (false)

// The body of main() for a suite that starts a browser: the namespace first.
// Its tests skip when loopbackOnlyNetworkProblem() is not empty.
template <class TestObject>
int runInLoopbackOnlyNetwork(int argc, char** argv) {
    QString why;
    enterLoopbackOnlyNetwork(&why);
    QCoreApplication app(argc, argv);
    TestObject test;
    return QTest::qExec(&test, argc, argv);
}

#define PYLON_LOOPBACK_ONLY_MAIN(TestObject)                     \
    int main(int argc, char** argv) {                            \
        return runInLoopbackOnlyNetwork<TestObject>(argc, argv); \
    }
