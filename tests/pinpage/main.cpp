#include <QApplication>
#include <QTest>

// The PIN page suites of one run, in turn.
int runPinRules(int argc, char** argv);
int runPinChange(int argc, char** argv);
int runPinFields(int argc, char** argv);

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    int failed = 0;
    failed += runPinRules(argc, argv);
    failed += runPinChange(argc, argv);
    failed += runPinFields(argc, argv);
    return failed == 0 ? 0 : 1;
}
