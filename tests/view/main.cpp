#include "tst_devicepage.h"
#include "tst_deviceview.h"
#include "tst_logic.h"

#include <QApplication>
#include <QTest>

// One executable, several suites: each runs in turn and any failure fails all.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    {
        TestViewLogic logic;
        failed += QTest::qExec(&logic, argc, argv);
    }
    {
        TestDeviceView view;
        failed += QTest::qExec(&view, argc, argv);
    }
    {
        TestDevicePage page;
        failed += QTest::qExec(&page, argc, argv);
    }
    return failed == 0 ? 0 : 1;
}
