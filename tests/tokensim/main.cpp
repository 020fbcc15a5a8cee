// The backend's suites run one after another in one process, so they also
// exercise libraries that stay loaded while the state directory changes.

#include "calllogfaulttest.h"
#include "certstoretest.h"
#include "clitest.h"
#include "concurrencytest.h"
#include "configtest.h"
#include "devicetest.h"
#include "languagetest.h"
#include "statefilestest.h"
#include "tokencommandstest.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int failed = 0;
    auto run = [&](QObject&& suite) { failed += QTest::qExec(&suite, argc, argv); };
    run(TokenCommandsTest());
    run(DeviceTest());
    run(ConfigTest());
    run(LanguageTest());
    run(CertStoreTest());
    run(CallLogFaultTest());
    run(CliTest());
    run(ConcurrencyTest());
    run(StateFilesTest());
    return failed == 0 ? 0 : 1;
}
