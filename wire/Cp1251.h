#pragma once

#include <QByteArray>
#include <QString>

// The modems store and send texts in the 8-bit Cyrillic code page 1251.

// Raises ToolError naming the first character that code page 1251 cannot hold, rather than
// sending a substitute byte to the modem.
QByteArray ToCp1251(const QString &text);
QString FromCp1251(const QByteArray &bytes);
