#pragma once

#include <QString>
#include <QTest>

// Sends each character as the keyboard types it: Latin letters and digits with their keys, other
// characters (Cyrillic included) as text on an unknown key, as an input of another layout arrives.
inline void TypeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        const int key = c.unicode() < 128 ? c.toUpper().unicode() : int(Qt::Key_unknown);
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(key), QString(c), Qt::NoModifier);
    }
}
