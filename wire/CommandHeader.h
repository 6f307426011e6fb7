#pragma once

#include <QByteArray>

// The header of the commands that address modem memory: the command letter, a count byte and the
// 16-bit modem address, high byte first.
inline QByteArray CommandHeader(char letter, quint8 count, quint16 address)
{
    QByteArray header(1, letter);
    header.append(static_cast<char>(count));
    header.append(static_cast<char>(address >> 8));
    header.append(static_cast<char>(address & 0xFF));
    return header;
}

// The object data the read request asks for and the boot request names: ten bytes at address 167.
inline constexpr quint8 kObjectDataCount = 10;
inline constexpr quint16 kObjectDataAddress = 167;
