#include "SettingsImage.h"

#include "Cp1251.h"

#include <algorithm>

namespace {

bool AllDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
}

// The decimal value of a text, taken modulo 2^32 like the modem's tooling does.
quint32 DecimalValue(const QString &text)
{
    if (!AllDigits(text))
        throw NotAnInteger(text);
    quint32 value = 0;
    for (QChar c : text)
        value = value * 10 + static_cast<quint32>(c.unicode() - '0');
    return value;
}

QByteArray TextBytes(const QString &text, int width)
{
    const QByteArray bytes = ToCp1251(text);
    if (bytes.size() > width)
        throw ToolError(QStringLiteral("Значение «%1» длиннее %2 символов").arg(text).arg(width));
    return PadField(bytes, width, '\0');
}

QByteArray LittleEndian16(quint32 value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(value & 0xFF);
    bytes[1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

// Eight decimal digits: the first two as one binary byte, the other six packed two to a byte. A
// modem may hold a first byte of 100 to 255, which the read-back shows with three digits; a text
// longer than eight characters is such a serial: nine digits whose first three are that byte, so
// that saving it does not shift the other digits. Anything else longer than eight characters is
// refused rather than cut to another serial.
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

// The domain name ends at its first NUL, or at the end of the field when it fills all 32 bytes.
QByteArray DomainNameBytes(const recEthModem &modem)
{
    const qsizetype nul = modem.DomainName.indexOf('\0');
    return nul < 0 ? modem.DomainName : modem.DomainName.left(nul);
}

QString ValueOf(Field field, const recEthModem &modem)
{
    switch (field) {
    case Field::User:
    case Field::Password:
        return QString();
    case Field::ServerIP:
        return DottedText(modem.ServerIP);
    case Field::ServerPort:
        return QString::number(modem.ServerPort);
    case Field::IP:
        return DottedText(modem.IP);
    case Field::ModemPort:
        return QString::number(modem.ModemPort);
    case Field::SubNet:
        return DottedText(modem.SubNet);
    case Field::GateWay:
        return DottedText(modem.GateWay);
    case Field::DHCP:
        return modem.DHCP != 0 ? QStringLiteral("1") : QStringLiteral("0");
    case Field::DNS:
        return modem.DNS != 0 ? QStringLiteral("1") : QStringLiteral("0");
    case Field::DNSServerIP:
        return DottedText(modem.DNSServerIP);
    case Field::DomainName:
        return FromCp1251(DomainNameBytes(modem));
    case Field::SysNumber:
        return QString::number(modem.SysNumber);
    case Field::ObjNumber:
        return QString::number(modem.ObjNumber);
    case Field::ProtocolCode:
        return QString::number(modem.ProtocolCode);
    case Field::SerialNumber:
        return SerialNumberText(modem.SerialN);
    case Field::TestPeriod:
        return QString::number(modem.TestPeriod);
    }
    return QString();
}

} // namespace

ToolError NotAnInteger(const QString &text)
{
    return ToolError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

QByteArray PadField(const QByteArray &text, int width, char fill)
{
    if (text.size() >= width)
        return text;
    return text + QByteArray(width - text.size(), fill);
}

QString SerialNumberText(const std::array<uint8_t, 4> &serial)
{
    // The write reads the first two characters as the first byte, so it always gets two digits.
    QString text = QStringLiteral("%1").arg(serial[0], 2, 10, QLatin1Char('0'));
    for (int k = 1; k < 4; ++k)
        text += QStringLiteral("%1").arg(serial[k], 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

SettingsValues SettingsOf(const recEthModem &modem)
{
    SettingsValues values;
    for (const FieldRow &row : kFields)
        if (row.source != FieldSource::Login)
            values.Set(row.field, ValueOf(row.field, modem));
    return values;
}

QByteArray BuildSettingsImage(const SettingsValues &values)
{
    QByteArray image;
    image.reserve(kImageLength);
    for (const FieldRow &row : kFields) {
        const QString text = values.Value(row.field);
        const auto number = [&] { return text.isEmpty() ? quint32(row.emptyValue) : DecimalValue(text); };
        switch (row.encoding) {
        case FieldEncoding::Text:
            image.append(TextBytes(text, row.width));
            break;
        case FieldEncoding::Flag:
            image.append(text == QLatin1String("1") ? '\x01' : '\x00');
            break;
        case FieldEncoding::Byte:
            image.append(static_cast<char>(number() % 256));
            break;
        case FieldEncoding::Word16:
            image.append(LittleEndian16(number()));
            break;
        case FieldEncoding::Serial:
            image.append(SerialNumberBytes(text));
            break;
        }
    }
    Q_ASSERT(image.size() == kImageLength);
    return image;
}

QByteArray HeldBytes(Field field, const recEthModem &modem)
{
    const int width = RowOf(field).width;
    switch (field) {
    case Field::User:
    case Field::Password:
        return QByteArray();
    case Field::DHCP:
        return QByteArray(1, static_cast<char>(modem.DHCP));
    case Field::DNS:
        return QByteArray(1, static_cast<char>(modem.DNS));
    case Field::DomainName:
        // What may follow the name's NUL is no part of any value.
        return PadField(DomainNameBytes(modem), width, '\0');
    case Field::SysNumber:
        return QByteArray(1, static_cast<char>(modem.SysNumber));
    case Field::ObjNumber:
        return LittleEndian16(modem.ObjNumber);
    case Field::ProtocolCode:
        return QByteArray(1, static_cast<char>(modem.ProtocolCode));
    case Field::SerialNumber:
        return QByteArray(reinterpret_cast<const char *>(modem.SerialN.data()), 4);
    case Field::TestPeriod:
        return LittleEndian16(modem.TestPeriod);
    default: // addresses and ports, kept as text
        return PadField(ValueOf(field, modem).toLatin1(), width, '\0');
    }
}
