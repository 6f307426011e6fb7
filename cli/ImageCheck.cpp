#include "ImageCheck.h"

#include "SettingsFields.h"

#include <algorithm>

namespace {

QByteArray Text(const QString &text, int width)
{
    return PadField(text.toLatin1(), width, '\0');
}

QByteArray LittleEndian16(int value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>(value & 0xFF);
    bytes[1] = static_cast<char>((value >> 8) & 0xFF);
    return bytes;
}

QString Hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

} // namespace

QByteArray HeldBytes(const SettingsField &field, const recEthModem &modem)
{
    switch (field.control) {
    case Control::EditServerIP:
        return Text(DottedText(modem.ServerIP), field.width);
    case Control::EditServerPort:
        return Text(QString::number(modem.ServerPort), field.width);
    case Control::EditIP:
        return Text(DottedText(modem.IP), field.width);
    case Control::EditModemPort:
        return Text(QString::number(modem.ModemPort), field.width);
    case Control::EditSubNet:
        return Text(DottedText(modem.SubNet), field.width);
    case Control::EditGateWay:
        return Text(DottedText(modem.GateWay), field.width);
    case Control::RadioButtonDHCP:
        return QByteArray(1, static_cast<char>(modem.DHCP));
    case Control::RadioButtonDNS:
        return QByteArray(1, static_cast<char>(modem.DNS));
    case Control::EditDNSServerIP:
        return Text(DottedText(modem.DNSServerIP), field.width);
    case Control::EditDomaneName: {
        // The name ends at its first NUL; what may follow it is no part of any value.
        const qsizetype nul = modem.DomainName.indexOf('\0');
        return PadField(nul < 0 ? modem.DomainName : modem.DomainName.left(nul), field.width, '\0');
    }
    case Control::EditSys:
        return QByteArray(1, static_cast<char>(modem.SysNumber));
    case Control::EditObj:
        return LittleEndian16(modem.ObjNumber);
    case Control::ComboBoxProtocol:
        return QByteArray(1, static_cast<char>(modem.ProtocolCode));
    case Control::EditSerNObj:
        return QByteArray(reinterpret_cast<const char *>(modem.SerialN.data()), 4);
    case Control::EditTest:
        return LittleEndian16(modem.TestPeriod);
    default:
        return QByteArray(); // the login fields
    }
}

QList<FieldDiff> ImageDiffs(const QByteArray &image, const SettingsForm &form, const recEthModem &modem,
                           const QList<FieldChange> &changes)
{
    QList<FieldDiff> diffs;
    const QList<std::pair<const CliField *, QString>> before = ModemValues(modem, true);
    const int protocolAfter = ProtocolCodeOfIndex(form.protocolIndex);
    int offset = 0;
    for (const SettingsField &field : kSettingsFields) {
        const QByteArray held = HeldBytes(field, modem);
        const QByteArray written = image.mid(offset, field.width);
        offset += field.width;
        if (held.isEmpty() || held == written)
            continue;
        const auto shown = std::find_if(before.begin(), before.end(), [&](const auto &value) {
            return value.first->control == field.control;
        });
        Q_ASSERT(shown != before.end());
        const CliField *cli = shown->first;
        FieldDiff diff{cli, shown->second, ValueText(*cli, form, protocolAfter), false};
        if (diff.before == diff.after) { // a flag of 2 written as 1, say
            diff.before += QStringLiteral(" (%1)").arg(Hex(held));
            diff.after += QStringLiteral(" (%1)").arg(Hex(written));
        }
        diff.named = std::any_of(changes.begin(), changes.end(), [&](const FieldChange &c) { return c.field == cli; });
        diffs << diff;
    }
    return diffs;
}
