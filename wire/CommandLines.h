#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The plain payloads of the TCP commands that carry more than a header, before encoding.

// "P", the lengths of user name and password in upper-case hex, then both, in code page 1251.
// Raises ToolError for a character that code page 1251 cannot hold.
QByteArray LoginLine(const QString &user, const QString &password);

// The settings image as the write frames that carry it, in order: each a 'W' header for the modem
// address of its first byte, then at most 100 bytes of the image.
QList<QByteArray> SettingsWriteFrames(const QByteArray &image);
