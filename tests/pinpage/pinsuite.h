#pragma once

// What the PIN page suites share.
#include <QString>
#include <QTest>
#include <QWidget>

namespace pin_suite {

inline constexpr const char* kSection = "ChangePINPage";

// Physical keystrokes, one character at a time.
inline void typeKeys(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

}  // namespace pin_suite
