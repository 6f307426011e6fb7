/*
 * Converts between a modem's record and its settings, both as text values and as the fixed-length
 * byte image. SettingsOf decodes each non-login field's held bytes into text, and
 * BuildSettingsImage encodes text values back into the image row by row. HeldBytes, ModemBytes and
 * HeldImage read the record's own bytes, and StoreHeldBytes writes bytes from a read reply back
 * into the record. Every image walk follows the order of kFields, which sets the layout.
 */
#include "SettingsImage.h"

namespace {

// Keeps only the low 16 bits, low byte first: 0x1234 gives 34 12, and 0x12345 would also give 45
// 23.
QByteArray LittleEndian16(quint32 value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(value & 0xFF);
    bytes[1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

quint32 LittleEndian16Value(const QByteArray &bytes)
{
    // Each byte is made unsigned before the shift so that 0xFF is not sign-extended: 34 12 gives
    // 0x1234. The caller must pass at least two bytes.
    return static_cast<quint8>(bytes[0]) | static_cast<quint8>(bytes[1]) << 8;
}

// An address or port kept as text in the image.
QByteArray TextOf(Field field, const QString &text)
{
    return PadField(text.toLatin1(), RowOf(field).width, '\0');
}

} // namespace

QByteArray PadField(const QByteArray &text, int width, char fill)
{
    // The result is never cut short. "abc" with width 5 gives "abc\0\0".
    if (text.size() >= width)
        return text;
    return text + QByteArray(width - text.size(), fill);
}

SettingsValues SettingsOf(const recEthModem &modem, CodecPolicy policy)
{
    SettingsValues values;
    for (const FieldRow &row : kFields)
        if (row.source != FieldSource::Login)
            values.Set(row.field, DecodeField(row, HeldBytes(row.field, modem), policy));
    return values;
}

QByteArray BuildSettingsImage(const SettingsValues &values)
{
    QByteArray image;
    image.reserve(kImageLength);
    // Each row's encoding adds that row's width, so the rows together must come to kImageLength.
    for (const FieldRow &row : kFields)
        image.append(EncodeField(row, values.Value(row.field), CodecPolicy::Window));
    Q_ASSERT(image.size() == kImageLength);
    return image;
}

QByteArray HeldBytes(Field field, const recEthModem &modem)
{
    switch (field) {
    case Field::User:
    case Field::Password:
        return QByteArray();
    case Field::ServerIP:
        return TextOf(field, DottedText(modem.ServerIP));
    case Field::ServerPort:
        return TextOf(field, QString::number(modem.ServerPort));
    case Field::IP:
        return TextOf(field, DottedText(modem.IP));
    case Field::ModemPort:
        return TextOf(field, QString::number(modem.ModemPort));
    case Field::SubNet:
        return TextOf(field, DottedText(modem.SubNet));
    case Field::GateWay:
        return TextOf(field, DottedText(modem.GateWay));
    case Field::DHCP:
        return QByteArray(1, static_cast<char>(modem.DHCP));
    case Field::DNS:
        return QByteArray(1, static_cast<char>(modem.DNS));
    case Field::DNSServerIP:
        return TextOf(field, DottedText(modem.DNSServerIP));
    case Field::DomainName: {
        // What may follow the name's NUL is no part of any value.
        const qsizetype nul = modem.DomainName.indexOf('\0');
        // Drops what follows the first NUL, then pads back to the width with NULs.
        return PadField(nul < 0 ? modem.DomainName : modem.DomainName.left(nul), RowOf(field).width, '\0');
    }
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
    }
    // Reached only for a value outside the enum's cases.
    return QByteArray();
}

QByteArray ModemBytes(const FieldRow &row, const recEthModem &modem)
{
    // Unlike HeldBytes, keeps the bytes after the NUL and cuts the name to the row width. An empty
    // name falls through to HeldBytes.
    if (row.field == Field::DomainName && !modem.DomainName.isEmpty())
        return PadField(modem.DomainName.left(row.width), row.width, '\0');
    return HeldBytes(row.field, modem);
}

QByteArray HeldImage(const recEthModem &modem)
{
    QByteArray image;
    for (const FieldRow &row : kFields)
        image += PadField(ModemBytes(row, modem), row.width, '\0');
    return image;
}

void StoreHeldBytes(Field field, const QByteArray &bytes, recEthModem &modem)
{
    Q_ASSERT(bytes.size() == RowOf(field).width);
    switch (field) {
    case Field::SysNumber:
        modem.SysNumber = static_cast<quint8>(bytes[0]);
        break;
    case Field::ObjNumber:
        // Two bytes give a value from 0 to 65535.
        modem.ObjNumber = static_cast<int32_t>(LittleEndian16Value(bytes));
        break;
    case Field::ProtocolCode:
        modem.ProtocolCode = static_cast<quint8>(bytes[0]);
        break;
    case Field::SerialNumber:
        for (int k = 0; k < 4; ++k)
            modem.SerialN[k] = static_cast<quint8>(bytes[k]);
        break;
    case Field::TestPeriod:
        modem.TestPeriod = static_cast<int32_t>(LittleEndian16Value(bytes));
        break;
    default:
        Q_ASSERT_X(false, "StoreHeldBytes", "only the read reply's fields are stored from bytes");
    }
}
