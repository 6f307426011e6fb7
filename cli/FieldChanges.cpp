#include "FieldChanges.h"

#include "CommandLines.h"
#include "Cp1251.h"
#include "Suggest.h"
#include "Targets.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString kOn = QStringLiteral("1");
const QString kOff = QStringLiteral("0");

bool Fits1251(QChar c)
{
    try {
        ToCp1251(QString(c));
        return true;
    } catch (const ToolError &) {
        return false;
    }
}

bool Digits(const QString &text, int maxDigits)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return !text.isEmpty() && text.size() <= maxDigits && digits.match(text).hasMatch();
}

QString KnownCodes()
{
    QStringList codes;
    for (uint8_t code : kProtocolCodes)
        codes << QString::number(code);
    return codes.join(QLatin1String(", "));
}

QString Normalised(const FieldRow &row, const QString &value, bool asRead)
{
    const auto bad = [&](const QString &why) {
        return UsageError(QStringLiteral("%1: '%2' %3").arg(QLatin1String(row.name), value, why));
    };
    switch (row.shape) {
    case FieldShape::Address:
        if (!DottedAddress(value))
            throw bad(QStringLiteral("is not an IPv4 address (four numbers 0-255 joined by dots)"));
        return value;
    case FieldShape::Port:
        if (!Digits(value, row.width) || value.toInt() > 65535)
            throw bad(QStringLiteral("is not a port number 0-65535"));
        return QString::number(value.toInt());
    case FieldShape::Flag: {
        const QString v = value.toLower();
        if (v == kOn || v == QLatin1String("true") || v == QLatin1String("on") || v == QLatin1String("yes"))
            return kOn;
        if (v == kOff || v == QLatin1String("false") || v == QLatin1String("off") || v == QLatin1String("no"))
            return kOff;
        // A read shows another byte the modem holds as its number, to be put back as it was.
        if (asRead && Digits(value, 3) && value.toInt() <= 255)
            return QString::number(value.toInt());
        throw bad(QStringLiteral("is not 0 or 1"));
    }
    case FieldShape::Number: {
        const quint64 max = (quint64(1) << (8 * row.width)) - 1;
        if (!Digits(value, 10) || value.toULongLong() > max)
            throw bad(QStringLiteral("is not a number 0-%1").arg(max));
        return QString::number(value.toULongLong());
    }
    case FieldShape::Protocol:
        if (!Digits(value, 3) || value.toInt() > 255 || (!asRead && !KnownProtocolCode(uint8_t(value.toInt()))))
            throw bad(QStringLiteral("is not a protocol code the modem takes (%1)").arg(KnownCodes()));
        return QString::number(value.toInt());
    case FieldShape::Serial: {
        // Eight digits; or as a read shows the four bytes: the first in decimal (two or three
        // digits, at most 255), the other three in hex.
        static const QRegularExpression serial(QStringLiteral("^([0-9]{2,3})([0-9A-Fa-f]{6})$"));
        const QRegularExpressionMatch match = serial.match(value);
        if (!match.hasMatch() || match.captured(1).toInt() > 255)
            throw bad(QStringLiteral("is not a serial number: eight digits, or the first byte in decimal and three "
                                     "in hex as read prints it"));
        return match.captured(1) + match.captured(2).toUpper();
    }
    case FieldShape::Text: {
        QByteArray bytes;
        try {
            bytes = ToCp1251(value);
        } catch (const ToolError &) {
            for (QChar c : value)
                if (!Fits1251(c))
                    throw bad(QStringLiteral("holds '%1', a character outside code page 1251").arg(c));
            throw bad(QStringLiteral("holds a character outside code page 1251"));
        }
        if (bytes.size() > row.width)
            throw bad(QStringLiteral("is %1 bytes long in code page 1251; the modem holds at most %2")
                          .arg(bytes.size())
                          .arg(row.width));
        return value;
    }
    }
    return value;
}

} // namespace

QList<const FieldRow *> SettableFields()
{
    static constexpr Field kShownOrder[] = {
        Field::IP,         Field::SubNet,    Field::GateWay,      Field::ModemPort,    Field::ServerIP,
        Field::ServerPort, Field::DHCP,      Field::DNS,          Field::DNSServerIP,  Field::DomainName,
        Field::SysNumber,  Field::ObjNumber, Field::ProtocolCode, Field::SerialNumber, Field::TestPeriod,
    };
    static_assert(std::size(kShownOrder) + 2 == kFields.size(), "every field but the login's two is shown");
    QList<const FieldRow *> rows;
    for (Field field : kShownOrder)
        rows << &RowOf(field);
    return rows;
}

QString SettableFieldNames()
{
    QStringList names;
    for (const FieldRow *row : SettableFields())
        names << QLatin1String(row->name);
    return names.join(QLatin1String(", "));
}

QByteArray EncodedField(const FieldRow &row, const QString &value)
{
    if (row.encoding == FieldEncoding::Serial) {
        // The first byte from its decimal digits, then one byte per two hex digits (eight decimal
        // digits pack the same way).
        const qsizetype first = value.size() - 6;
        QByteArray bytes(1, static_cast<char>(value.left(first).toInt()));
        bytes += QByteArray::fromHex(value.mid(first).toLatin1());
        if (bytes.size() != row.width)
            throw ToolError(QStringLiteral("'%1' is not a serial number").arg(value));
        return bytes;
    }
    if (row.encoding == FieldEncoding::Flag)
        return QByteArray(1, static_cast<char>(value.toInt())); // 0 or 1, or the byte a read showed
    // The same image builder as the window's, for this one field.
    SettingsValues trial = SettingsOf(recEthModem{});
    trial.Set(row.field, value);
    return BuildSettingsImage(trial).mid(OffsetOf(row.field), row.width);
}

FieldChange CheckedChange(const QString &name, const QString &value, bool asRead)
{
    const FieldRow *row = FindField(name);
    if (!row)
        throw UsageError(QStringLiteral("unknown field '%1'%2 (fields: %3)")
                             .arg(name, DidYouMean(name, SettableFieldNames().split(QStringLiteral(", "))),
                                  SettableFieldNames()));
    if (row->source == FieldSource::Login)
        throw UsageError(QStringLiteral("%1 is not set with a change: every write carries the user name and "
                                        "password of the login (--user, the password)")
                             .arg(name));
    FieldChange change{row, Normalised(*row, value, asRead)};
    // The same encoding as the write: a value it would refuse is refused now.
    try {
        EncodedField(*row, change.value);
    } catch (const ToolError &error) {
        throw UsageError(QStringLiteral("%1: %2").arg(name, error.message()));
    }
    return change;
}

FieldChange ParseChange(const QString &assignment, bool asRead)
{
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    if (equals <= 0)
        throw UsageError(QStringLiteral("'%1' is not field=value").arg(assignment));
    return CheckedChange(assignment.left(equals).trimmed(), assignment.mid(equals + 1), asRead);
}

SettingsValues ShownSettings(const recEthModem &modem)
{
    SettingsValues values = SettingsOf(modem);
    // The window shows any byte but 0 as a flag set; a read shows the byte itself when it is not
    // 0 or 1, so that it can be put back.
    values.Set(Field::DHCP, QString::number(modem.DHCP));
    values.Set(Field::DNS, QString::number(modem.DNS));
    return values;
}

void CheckCredentials(const QString &user, const QString &password)
{
    try {
        LoginLine(user, password);
    } catch (const ToolError &) {
        throw UsageError(QStringLiteral("the user name or password holds a character outside code page 1251"));
    }
    try {
        EncodedField(RowOf(Field::User), user);
        EncodedField(RowOf(Field::Password), password);
    } catch (const ToolError &) {
        throw UsageError(QStringLiteral("the user name (at most %1 bytes) or password (at most %2 bytes) is too long")
                             .arg(RowOf(Field::User).width)
                             .arg(RowOf(Field::Password).width));
    }
}
