#include "FieldCodec.h"

#include "Cp1251.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <optional>

namespace {

bool AllDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// The decimal value of a text, taken modulo 2^32 as the window's conversion does.
quint32 DecimalValue(const QString &text)
{
    if (!AllDigits(text))
        throw NotAnInteger(text);
    quint32 value = 0;
    for (QChar c : text)
        value = value * 10 + static_cast<quint32>(c.unicode() - '0');
    return value;
}

// The value's low bytes, the lowest first, as many as the field is wide.
QByteArray LittleEndian(quint32 value, int width)
{
    QByteArray bytes;
    for (int i = 0; i < width; ++i)
        bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

quint32 LittleEndianValue(const QByteArray &bytes)
{
    quint32 value = 0;
    for (qsizetype i = bytes.size() - 1; i >= 0; --i)
        value = value << 8 | static_cast<quint8>(bytes[i]);
    return value;
}

QByteArray Padded(const QByteArray &bytes, int width)
{
    return bytes.size() >= width ? bytes : bytes + QByteArray(width - bytes.size(), '\0');
}

FieldError Bad(const QString &text, const QString &why)
{
    return FieldError(QStringLiteral("'%1' %2").arg(text, why));
}

// Eight decimal digits: the first two as one binary byte, the other six packed two to a byte. A
// modem may hold a first byte of 100 to 255, which a read shows with three digits; a text longer
// than eight characters is such a serial: nine digits whose first three are that byte, so that
// saving it does not shift the other digits. Anything else longer than eight characters is refused
// rather than cut to another serial.
QByteArray SerialNumberBytes(const QString &text)
{
    auto digits = [&](int from, int count) {
        const QString part = text.mid(from, count);
        if (part.size() != count || !AllDigits(part))
            throw SerialNumberError(NotAnInteger(part).message());
        return DecimalValue(part);
    };
    const int firstDigits = text.size() > 8 ? 3 : 2;
    if (firstDigits == 3) {
        if (text.size() != 9 || !AllDigits(text))
            throw SerialNumberError(NotAnInteger(text).message());
        if (digits(0, 3) > 255)
            throw SerialNumberError(QStringLiteral("'%1' is not a valid byte value (0..255)").arg(text.left(3)));
    }
    QByteArray bytes;
    bytes.append(static_cast<char>(digits(0, firstDigits)));
    for (int i = firstDigits; i < firstDigits + 6; i += 2)
        bytes.append(static_cast<char>(digits(i, 1) << 4 | digits(i + 1, 1)));
    return bytes;
}

// The serial number as a read shows it: the first byte in decimal (at least two digits, as the
// window's write reads the first two characters as that byte), the other three as two upper-case
// hex digits each.
QString SerialNumberText(const QByteArray &bytes)
{
    QString text = QStringLiteral("%1").arg(static_cast<quint8>(bytes[0]), 2, 10, QLatin1Char('0'));
    for (int k = 1; k < 4; ++k)
        text += QStringLiteral("%1").arg(static_cast<quint8>(bytes[k]), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

QByteArray WindowBytes(const FieldRow &row, const QString &text)
{
    const auto number = [&] { return text.isEmpty() ? quint32(row.emptyValue) : DecimalValue(text); };
    switch (row.encoding) {
    case FieldEncoding::Text: {
        const QByteArray bytes = ToCp1251(text);
        // A longer text would shift every later field to the wrong modem address.
        if (bytes.size() > row.width)
            throw FieldError(QStringLiteral("Значение «%1» длиннее %2 символов").arg(text).arg(row.width));
        return Padded(bytes, row.width);
    }
    case FieldEncoding::Flag:
        return QByteArray(1, text == QLatin1String("1") ? '\x01' : '\x00');
    case FieldEncoding::Byte:
    case FieldEncoding::Word16:
        return LittleEndian(number(), row.width);
    case FieldEncoding::Serial:
        return SerialNumberBytes(text);
    }
    return {};
}

QString KnownCodes()
{
    QStringList codes;
    for (uint8_t code : kProtocolCodes)
        codes << QString::number(code);
    return codes.join(QLatin1String(", "));
}

// At most `maxDigits` decimal digits, and at most `max`.
std::optional<quint64> Number(const QString &text, int maxDigits, quint64 max)
{
    if (!AllDigits(text) || text.size() > maxDigits || text.toULongLong() > max)
        return std::nullopt;
    return text.toULongLong();
}

QByteArray AddressBytes(const FieldRow &row, const QString &text, CodecPolicy policy)
{
    static const QRegularExpression dotted(QStringLiteral("^([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})\\.([0-9]{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(text);
    QStringList plain;
    for (int i = 1; match.hasMatch() && i <= 4; ++i)
        if (const auto number = Number(match.captured(i), 3, 255))
            plain << QString::number(*number);
    if (plain.size() != 4)
        throw Bad(text, QStringLiteral("is not an IPv4 address (four numbers 0-255 joined by dots)"));
    const QString address = plain.join(QLatin1Char('.'));
    // Some programs read a leading zero as octal: nothing with one is ever written.
    if (policy == CodecPolicy::Change && address != text)
        throw Bad(text, QStringLiteral("has leading zeros, which some programs read as octal: write %1").arg(address));
    return Padded(address.toLatin1(), row.width);
}

QByteArray FlagBytes(const QString &text, CodecPolicy policy)
{
    const QString word = text.toLower();
    if (word == QLatin1String("1") || word == QLatin1String("true") || word == QLatin1String("on") ||
        word == QLatin1String("yes"))
        return QByteArray(1, '\x01');
    if (word == QLatin1String("0") || word == QLatin1String("false") || word == QLatin1String("off") ||
        word == QLatin1String("no"))
        return QByteArray(1, '\x00');
    // A read shows another byte the modem holds as its number.
    if (policy == CodecPolicy::Held)
        if (const auto byte = Number(text, 3, 255))
            return QByteArray(1, static_cast<char>(*byte));
    throw Bad(text, QStringLiteral("is not 0 or 1"));
}

QByteArray SerialBytes(const QString &text, CodecPolicy policy)
{
    if (policy == CodecPolicy::Change) {
        try {
            return SerialNumberBytes(text);
        } catch (const SerialNumberError &) {
            throw Bad(text, QStringLiteral("is not a serial number of eight decimal digits (nine when its first byte, "
                                           "the first three, is 100-255)"));
        }
    }
    // As a read shows the four bytes: the first in decimal (two or three digits, at most 255), the
    // other three in hex; eight decimal digits pack the same way.
    static const QRegularExpression serial(QStringLiteral("^([0-9]{2,3})([0-9A-Fa-f]{6})$"));
    const QRegularExpressionMatch match = serial.match(text);
    if (!match.hasMatch() || match.captured(1).toInt() > 255)
        throw Bad(text, QStringLiteral("is not a serial number: eight digits, or the first byte in decimal and three in "
                                       "hex as read prints it"));
    return QByteArray(1, static_cast<char>(match.captured(1).toInt())) + QByteArray::fromHex(match.captured(2).toLatin1());
}

QByteArray TextFieldBytes(const FieldRow &row, const QString &text)
{
    QByteArray bytes;
    try {
        bytes = ToCp1251(text);
    } catch (const ToolError &) {
        for (QChar c : text) {
            try {
                ToCp1251(QString(c));
            } catch (const ToolError &) {
                throw Bad(text, QStringLiteral("holds '%1', a character outside code page 1251").arg(c));
            }
        }
        throw Bad(text, QStringLiteral("holds a character outside code page 1251"));
    }
    if (bytes.size() > row.width)
        throw Bad(text, QStringLiteral("is %1 bytes long in code page 1251; the modem holds at most %2")
                            .arg(bytes.size())
                            .arg(row.width));
    return Padded(bytes, row.width);
}

} // namespace

ToolError NotAnInteger(const QString &text)
{
    return ToolError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

QByteArray EncodeField(const FieldRow &row, const QString &text, CodecPolicy policy)
{
    if (policy == CodecPolicy::Window)
        return WindowBytes(row, text);
    switch (row.shape) {
    case FieldShape::Text:
        return TextFieldBytes(row, text);
    case FieldShape::Address:
        return AddressBytes(row, text, policy);
    case FieldShape::Port:
        if (const auto port = Number(text, row.width, 65535))
            return Padded(QByteArray::number(*port), row.width);
        throw Bad(text, QStringLiteral("is not a port number 0-65535"));
    case FieldShape::Flag:
        return FlagBytes(text, policy);
    case FieldShape::Number: {
        const quint64 max = (quint64(1) << (8 * row.width)) - 1;
        if (const auto number = Number(text, 10, max))
            return LittleEndian(static_cast<quint32>(*number), row.width);
        throw Bad(text, QStringLiteral("is not a number 0-%1").arg(max));
    }
    case FieldShape::Protocol: {
        const auto code = Number(text, 3, 255);
        if (code && (policy == CodecPolicy::Held || KnownProtocolCode(static_cast<uint8_t>(*code))))
            return QByteArray(1, static_cast<char>(*code));
        throw Bad(text, QStringLiteral("is not a protocol code the modem takes (%1)").arg(KnownCodes()));
    }
    case FieldShape::Serial:
        return SerialBytes(text, policy);
    }
    return {};
}

QString DecodeField(const FieldRow &row, const QByteArray &bytes, CodecPolicy policy)
{
    Q_ASSERT(bytes.size() >= row.width);
    switch (row.encoding) {
    case FieldEncoding::Text: {
        const qsizetype nul = bytes.indexOf('\0');
        return FromCp1251(nul < 0 ? bytes : bytes.left(nul));
    }
    case FieldEncoding::Flag:
        if (policy == CodecPolicy::Window)
            return bytes[0] != 0 ? QStringLiteral("1") : QStringLiteral("0");
        return QString::number(static_cast<quint8>(bytes[0]));
    case FieldEncoding::Byte:
    case FieldEncoding::Word16:
        return QString::number(LittleEndianValue(bytes.left(row.width)));
    case FieldEncoding::Serial:
        return SerialNumberText(bytes);
    }
    return {};
}
