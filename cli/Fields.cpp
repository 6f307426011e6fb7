/*
 * Maps the command line's field names to controls of the settings form and moves values between
 * the two. Text is checked and given one spelling per kind, then applied to a form that the image
 * builder turns into the modem's bytes. CheckedChange checks a value by its kind and by building a
 * trial image with only that change applied, so a value the build refuses fails while parsing.
 * FormForWrite starts from the form of the modem's current values, writes in the login and applies
 * the changes in order; ModemValues reads a modem's values back in the table's order.
 */
#include "Fields.h"

#include "CommandLines.h"
#include "Cp1251.h"
#include "Errors.h"
#include "SettingsFields.h"

#include <QRegularExpression>

namespace {

// These are the only spellings of a flag in a change's value; Apply compares against them and
// ValueText returns them.
const QString kOn = QStringLiteral("1");
const QString kOff = QStringLiteral("0");

// Converts one character alone, so Normalised can name the first character that code page 1251
// lacks.
bool ToCp1251Fits(QChar c)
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
    // The text must be nonempty, at most maxDigits characters long and matched as digits, so toInt
    // and toULongLong later never see a sign.
    return !text.isEmpty() && text.size() <= maxDigits && digits.match(text).hasMatch();
}

bool DottedAddress(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts)
        if (!Digits(part, 3) || part.toInt() > 255)
            return false;
    return true;
}

QString Normalised(const CliField &field, const QString &value)
{
    const auto bad = [&](const QString &why) {
        return UsageError(QStringLiteral("%1: '%2' %3").arg(QLatin1String(field.name), value, why));
    };
    // The stored field gives the typing limit for ports and the byte width for numbers and text.
    const SettingsField *stored = FindSettingsField(field.control);
    switch (field.kind) {
    case ValueKind::Address:
        if (!DottedAddress(value))
            throw bad(QStringLiteral("is not an IPv4 address (four numbers 0-255 joined by dots)"));
        return value;
    case ValueKind::Port:
        if (!Digits(value, stored->typingLimit) || value.toInt() > 65535)
            throw bad(QStringLiteral("is not a port number 0-65535"));
        // Reprinting it as a number drops leading zeros: "0080" becomes "80" when the typing limit
        // allows four digits.
        return QString::number(value.toInt());
    case ValueKind::Flag: {
        // Case is ignored: true, on and yes all become "1", and their opposites become "0".
        const QString v = value.toLower();
        if (v == kOn || v == QLatin1String("true") || v == QLatin1String("on") || v == QLatin1String("yes"))
            return kOn;
        if (v == kOff || v == QLatin1String("false") || v == QLatin1String("off") || v == QLatin1String("no"))
            return kOff;
        throw bad(QStringLiteral("is not 0 or 1"));
    }
    case ValueKind::Number: {
        // This is the largest value the stored width holds; a width of 2 gives 65535. Up to ten
        // digits are read as 64-bit, so a value just past 32 bits is compared rather than wrapped.
        const quint32 max = (quint32(1) << (8 * stored->width)) - 1;
        if (!Digits(value, 10) || value.toULongLong() > max)
            throw bad(QStringLiteral("is not a number 0-%1").arg(max));
        return QString::number(value.toUInt());
    }
    case ValueKind::Protocol:
        // The code must fit in a byte and be one that ProtocolIndexOfCode finds; it is reprinted
        // without leading zeros.
        if (!Digits(value, 3) || value.toInt() > 255 || ProtocolIndexOfCode(uint8_t(value.toInt())) < 0)
            throw bad(QStringLiteral("is not a protocol code the modem takes (4, 6 or 7)"));
        return QString::number(value.toInt());
    case ValueKind::Serial:
        // The serial is kept as given, so "00001234" keeps its leading zeros.
        if (!Digits(value, 8) || value.size() != 8)
            throw bad(QStringLiteral("is not a serial number of eight digits"));
        return value;
    case ValueKind::Text: {
        QByteArray bytes;
        try {
            bytes = ToCp1251(value);
        } catch (const ToolError &) {
            // Names the first character that fails on its own; if each one converts alone, the
            // generic message is raised.
            for (QChar c : value)
                if (!ToCp1251Fits(c))
                    throw bad(QStringLiteral("holds '%1', a character outside code page 1251").arg(c));
            throw bad(QStringLiteral("holds a character outside code page 1251"));
        }
        // The limit applies to the byte count of the converted text, not to its count of
        // characters.
        if (bytes.size() > stored->width)
            throw bad(QStringLiteral("is %1 bytes long in code page 1251; the modem holds at most %2")
                          .arg(bytes.size())
                          .arg(stored->width));
        return value;
    }
    }
    // Reached only for a kind the switch does not list.
    return value;
}

void Apply(SettingsForm &form, const FieldChange &change)
{
    // Flags go to the checked map, protocols to the combo's index found from the code, and every
    // other kind to the control's text as Normalised spelled it.
    switch (change.field->kind) {
    case ValueKind::Flag:
        form.checked[change.field->control] = change.value == kOn;
        break;
    case ValueKind::Protocol:
        form.protocolIndex = ProtocolIndexOfCode(uint8_t(change.value.toInt()));
        break;
    default:
        form.texts[change.field->control] = change.value;
    }
}

} // namespace

const QList<CliField> &CliFields()
{
    // ModemValues lists fields in this order, and each name must match the command line exactly.
    static const QList<CliField> fields = {
        {"ip", Control::EditIP, ValueKind::Address, true, true},
        {"mask", Control::EditSubNet, ValueKind::Address, true},
        {"gateway", Control::EditGateWay, ValueKind::Address, true},
        {"port", Control::EditModemPort, ValueKind::Port, true},
        {"server-ip", Control::EditServerIP, ValueKind::Address, true},
        {"server-port", Control::EditServerPort, ValueKind::Port, true},
        {"dhcp", Control::RadioButtonDHCP, ValueKind::Flag, true},
        {"dns", Control::RadioButtonDNS, ValueKind::Flag, true},
        {"dns-server", Control::EditDNSServerIP, ValueKind::Address, true},
        {"domain", Control::EditDomaneName, ValueKind::Text, true},
        {"sys", Control::EditSys, ValueKind::Number, false},
        {"obj", Control::EditObj, ValueKind::Number, false},
        {"protocol", Control::ComboBoxProtocol, ValueKind::Protocol, false},
        {"serial", Control::EditSerNObj, ValueKind::Serial, false},
        {"test-period", Control::EditTest, ValueKind::Number, false},
    };
    return fields;
}

const CliField *FindCliField(const QString &name)
{
    // The search is linear and case-sensitive; it returns null for an unknown name, which
    // CheckedChange turns into a UsageError.
    for (const CliField &field : CliFields())
        if (name == QLatin1String(field.name))
            return &field;
    return nullptr;
}

QString ValueText(const CliField &field, const SettingsForm &form, int protocolCode)
{
    switch (field.kind) {
    case ValueKind::Flag:
        // A control absent from the checked map reads as off, and one absent from texts reads as
        // empty.
        return form.checked.value(field.control) ? kOn : kOff;
    case ValueKind::Protocol:
        // The protocol is printed from the code passed in, not from the form's index.
        return QString::number(protocolCode);
    default:
        return form.texts.value(field.control);
    }
}

QList<std::pair<const CliField *, QString>> ModemValues(const recEthModem &modem, bool objectData)
{
    const SettingsForm form = SettingsFormOf(modem);
    QList<std::pair<const CliField *, QString>> values;
    for (const CliField &field : CliFields())
        if (field.discovery || objectData)
            values.append({&field, ValueText(field, form, modem.ProtocolCode)});
    return values;
}

FieldChange CheckedChange(const QString &name, const QString &value)
{
    const CliField *field = FindCliField(name);
    if (!field) {
        QStringList names;
        for (const CliField &f : CliFields())
            names << QLatin1String(f.name);
        throw UsageError(QStringLiteral("unknown field '%1' (fields: %2)").arg(name, names.join(QLatin1String(", "))));
    }
    // Normalised raises on a badly shaped value before the trial build.
    FieldChange change{field, Normalised(*field, value)};
    // The same image builder as the write: a value it would refuse is refused now.
    SettingsForm trial = SettingsFormOf(recEthModem{});
    Apply(trial, change);
    try {
        BuildSettingsImage(trial);
    } catch (const ToolError &error) {
        throw UsageError(QStringLiteral("%1: %2").arg(name, error.message()));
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

SettingsForm FormForWrite(const recEthModem &modem, const QString &user, const QString &password,
                          const QList<FieldChange> &changes)
{
    SettingsForm form = SettingsFormOf(modem);
    // The window writes the login it used into the modem's login fields; so does this tool.
    form.texts[Control::EditLogin] = user;
    form.texts[Control::EditPassword] = password;
    // Changes are applied in list order after the login, so a later change to the same control
    // wins, and since no listed field is a login control, none replaces the login.
    for (const FieldChange &change : changes)
        Apply(form, change);
    return form;
}

void CheckCredentials(const QString &user, const QString &password)
{
    try {
        // LoginLine is called only so that it raises on a character outside code page 1251; its
        // line is discarded.
        LoginLine(user, password);
    } catch (const ToolError &) {
        throw UsageError(QStringLiteral("the user name or password holds a character outside code page 1251"));
    }
    SettingsForm form = SettingsFormOf(recEthModem{});
    form.texts[Control::EditLogin] = user;
    form.texts[Control::EditPassword] = password;
    try {
        // The width check is left to the image builder. Its failure does not say which field
        // overflowed, so the message gives both limits.
        BuildSettingsImage(form);
    } catch (const ToolError &) {
        throw UsageError(QStringLiteral("the user name (at most %1 bytes) or password (at most %2 bytes) is too long")
                             .arg(FindSettingsField(Control::EditLogin)->width)
                             .arg(FindSettingsField(Control::EditPassword)->width));
    }
}
