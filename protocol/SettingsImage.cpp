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

// The decimal value of an edit's text, taken modulo 2^32 like the modem's tooling does.
quint32 DecimalValue(const QString &text)
{
    if (!AllDigits(text))
        throw NotAnInteger(text);
    quint32 value = 0;
    for (QChar c : text)
        value = value * 10 + static_cast<quint32>(c.unicode() - '0');
    return value;
}

void AppendText(QByteArray &image, const QString &text, int width)
{
    const QByteArray bytes = ToCp1251(text);
    if (bytes.size() > width)
        throw ToolError(QStringLiteral("Значение «%1» длиннее %2 символов").arg(text).arg(width));
    image.append(PadField(bytes, width, '\0'));
}

void AppendLittleEndian16(QByteArray &image, quint32 value)
{
    image.append(static_cast<char>(value & 0xFF));
    image.append(static_cast<char>((value >> 8) & 0xFF));
}

quint8 ProtocolCode(int index)
{
    switch (index) {
    case 1:
        return 0x04;
    case 3:
        return 0x07;
    default:
        return 0x06;
    }
}

// Eight decimal digits: the first two as one binary byte, the other six packed two to a byte. A
// modem may hold a first byte of 100 to 255, which the read-back shows with three digits; such a
// nine-digit text keeps its three-digit byte, so that saving it does not shift the other digits.
QByteArray SerialNumberBytes(const QString &text)
{
    auto digits = [&](int from, int count) {
        const QString part = text.mid(from, count);
        if (part.size() != count || !AllDigits(part))
            throw SerialNumberError(NotAnInteger(part).message());
        return DecimalValue(part);
    };
    const int firstDigits = text.size() == 9 && AllDigits(text) && DecimalValue(text.left(3)) <= 255 ? 3 : 2;
    QByteArray bytes;
    bytes.append(static_cast<char>(digits(0, firstDigits)));
    for (int i = firstDigits; i < firstDigits + 6; i += 2)
        bytes.append(static_cast<char>(digits(i, 1) << 4 | digits(i + 1, 1)));
    return bytes;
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

SettingsForm ReadSettingsForm(const ModemView &view)
{
    SettingsForm form;
    form.login = view.Text(Control::EditLogin);
    form.password = view.Text(Control::EditPassword);
    form.serverIP = view.Text(Control::EditServerIP);
    form.serverPort = view.Text(Control::EditServerPort);
    form.ip = view.Text(Control::EditIP);
    form.modemPort = view.Text(Control::EditModemPort);
    form.subNet = view.Text(Control::EditSubNet);
    form.gateWay = view.Text(Control::EditGateWay);
    form.dhcp = view.IsChecked(Control::RadioButtonDHCP);
    form.dns = view.IsChecked(Control::RadioButtonDNS);
    form.dnsServerIP = view.Text(Control::EditDNSServerIP);
    form.domainName = view.Text(Control::EditDomaneName);
    form.sys = view.Text(Control::EditSys);
    form.obj = view.Text(Control::EditObj);
    form.protocolIndex = view.ProtocolIndex();
    form.serialNumber = view.Text(Control::EditSerNObj);
    form.testPeriod = view.Text(Control::EditTest);
    return form;
}

QByteArray BuildSettingsImage(const SettingsForm &form)
{
    QByteArray image;
    image.reserve(kImageLength);
    AppendText(image, form.login, 15);
    AppendText(image, form.password, 8);
    AppendText(image, form.serverIP, 15);
    AppendText(image, form.serverPort, 5);
    AppendText(image, form.ip, 15);
    AppendText(image, form.modemPort, 5);
    AppendText(image, form.subNet, 15);
    AppendText(image, form.gateWay, 15);
    image.append(form.dhcp ? '\x01' : '\x00');
    image.append(form.dns ? '\x01' : '\x00');
    AppendText(image, form.dnsServerIP, 15);
    AppendText(image, form.domainName, 32);
    image.append(static_cast<char>(form.sys.isEmpty() ? 0 : DecimalValue(form.sys) % 256));
    AppendLittleEndian16(image, form.obj.isEmpty() ? 0xFFFF : DecimalValue(form.obj));
    image.append(static_cast<char>(ProtocolCode(form.protocolIndex)));
    image.append(SerialNumberBytes(form.serialNumber));
    AppendLittleEndian16(image, form.testPeriod.isEmpty() ? 60 : DecimalValue(form.testPeriod));
    return image;
}
