/*
 * Turns the operator's field names and values into checked changes against the wire's field table.
 * A name is looked up, and its value is encoded once under the policy for values a modem may hold
 * and once under the stricter policy for values a change may write. The decoded bytes give the
 * value as a read prints it. Unknown names, login fields, duplicate fields and unusable logins
 * raise UsageError.
 */
#include "FieldChanges.h"

#include "Cp1251.h"
#include "Suggest.h"

#include <QStringList>

QList<const FieldRow *> SettableFields()
{
    static constexpr Field kShownOrder[] = {
        Field::IP,         Field::SubNet,    Field::GateWay,      Field::ModemPort,    Field::ServerIP,
        Field::ServerPort, Field::DHCP,      Field::DNS,          Field::DNSServerIP,  Field::DomainName,
        Field::SysNumber,  Field::ObjNumber, Field::ProtocolCode, Field::SerialNumber, Field::TestPeriod,
    };
    // This counts only: fifteen listed plus the two login fields must equal the table's size, so a
    // field added to kFields without a place here stops the build.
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

FieldChange CheckedChange(const QString &name, const QString &value)
{
    const FieldRow *row = FindField(name);
    // The names are joined, then split again on ", " so that DidYouMean gets them as a list; its
    // suggestion follows the quoted name.
    if (!row)
        throw UsageError(QStringLiteral("unknown field '%1'%2 (fields: %3)")
                             .arg(name, DidYouMean(name, SettableFieldNames().split(QStringLiteral(", "))),
                                  SettableFieldNames()));
    if (row->source == FieldSource::Login)
        throw UsageError(QStringLiteral("%1 is not set with a change: every write carries the user name and "
                                        "password of the login (--user, the password)")
                             .arg(name));
    FieldChange change{row, {}, {}, {}, name + QLatin1Char('=') + value};
    try {
        // Held takes any value a modem may hold, so a value a read printed goes back unchanged; a
        // failure here is the operator's error.
        change.bytes = EncodeField(*row, value, CodecPolicy::Held);
    } catch (const FieldError &error) {
        throw UsageError(QStringLiteral("%1: %2").arg(name, error.message()));
    }
    // The value goes through its bytes so the stored text is what a read of those bytes would
    // print, not the operator's spelling.
    change.value = DecodeField(*row, change.bytes, CodecPolicy::Held);
    try {
        // The stricter Change policy is tried only for its message. The change stays usable, and
        // refusal keeps the reason a modem holding other bytes may not be given it.
        EncodeField(*row, value, CodecPolicy::Change);
    } catch (const FieldError &error) {
        change.refusal = QStringLiteral("%1: %2").arg(name, error.message());
    }
    return change;
}

FieldChange ParseChange(const QString &assignment)
{
    const qsizetype equals = assignment.indexOf(QLatin1Char('='));
    if (equals <= 0)
        throw UsageError(QStringLiteral("'%1' is not field=value").arg(assignment));
    return CheckedChange(assignment.left(equals).trimmed(), assignment.mid(equals + 1));
}

void CheckOneChangePerField(const QList<FieldChange> &changes)
{
    for (qsizetype i = 0; i < changes.size(); ++i)
        for (qsizetype j = 0; j < i; ++j)
            if (changes[i].row == changes[j].row)
                throw UsageError(QStringLiteral("%1 is given twice: %2 and %3; give each field once")
                                     .arg(QLatin1String(changes[i].row->name), changes[j].given, changes[i].given));
}

SettingsValues ShownSettings(const recEthModem &modem)
{
    // Held is the policy that decodes whatever bytes a modem may hold, the same one CheckedChange
    // uses for a change's value.
    return SettingsOf(modem, CodecPolicy::Held);
}

void CheckCredentials(const QString &user, const QString &password)
{
    const struct {
        Field field;
        const QString &value;
        const char *name;
    } login[] = {{Field::User, user, "user name"}, {Field::Password, password, "password"}};
    for (const auto &part : login) {
        try {
            // Only the stricter Change policy is tried: a login must be one a write may send.
            EncodeField(RowOf(part.field), part.value, CodecPolicy::Change);
        } catch (const FieldError &) {
            // The codec's message quotes the value: never show the password.
            bool fits = true;
            // The message is rebuilt without the value, so whether the text converts to code page
            // 1251 decides which cause is named. A text that converts is reported as too long,
            // with the row's width as its byte limit.
            try {
                ToCp1251(part.value);
            } catch (const ToolError &) {
                fits = false;
            }
            throw UsageError(fits ? QStringLiteral("the %1 is too long: at most %2 bytes in code page 1251")
                                        .arg(QLatin1String(part.name))
                                        .arg(RowOf(part.field).width)
                                  : QStringLiteral("the %1 holds a character outside code page 1251")
                                        .arg(QLatin1String(part.name)));
        }
    }
}
