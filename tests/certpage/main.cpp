#include "tst_certdecoding.h"
#include "tst_certpage.h"

#include <QApplication>
#include <QTest>

// One executable, two suites: each runs in turn and any failure fails both.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    {
        TestCertDecoding decoding;
        failed += QTest::qExec(&decoding, argc, argv);
    }
    {
        TestCertPage page;
        failed += QTest::qExec(&page, argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
