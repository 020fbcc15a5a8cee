#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

// Types text key by key, as a keyboard would, so validators see every edit.
// (QTest::keyClicks takes Latin-1 only.)
inline void typeText(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}
