/*
 * Runs the four PKCS#11 test suites in turn with the same arguments and exits with 1 if any of
 * them reported a failure.
 */
#include "eventstest.h"
#include "nssplacestest.h"
#include "nsstest.h"
#include "softhsmtest.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int failed = 0;
    auto run = [&](QObject&& suite) { failed += QTest::qExec(&suite, argc, argv); };
    run(EventsTest());
    run(SoftHsmTest());
    run(NssTest());
    run(NssPlacesTest());
    return failed == 0 ? 0 : 1;
}
