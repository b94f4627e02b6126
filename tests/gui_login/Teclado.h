#pragma once

#include <QString>
#include <QtTest>
#include <QWidget>

// QTest::keyClicks only knows ASCII; other characters arrive as key events carrying their text, as an input
// method delivers them.
inline void Digita(QWidget* widget, const QString& texto)
{
    for (const QChar c : texto) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(widget, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}
