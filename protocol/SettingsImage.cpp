/*
 * Converts between the settings pages and the modem's 152-byte settings image. ReadSettingsForm
 * captures the pages, and BuildSettingsImage walks kSettingsFields in order, appending each field
 * at its fixed width. SettingsFormOf and ShowSettingsForm put a read-back modem record back onto
 * the pages. A malformed value throws before any image is returned.
 */
#include "SettingsImage.h"

#include "Cp1251.h"
#include "SettingsFields.h"

#include <algorithm>

namespace {

bool AllDigits(const QString &text)
{
    // Empty text does not count as digits, so DecimalValue refuses it. BuildSettingsImage
    // substitutes the field's emptyValue before it ever calls DecimalValue.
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
    // Low byte first: 120 gives 0x78 0x00. An empty EditObj gives 0xFF 0xFF from its emptyValue.
    image.append(static_cast<char>((value >> 8) & 0xFF));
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
        // A text shorter than eight characters fails here, because mid returns fewer characters
        // than asked. An empty serial is refused too, since it has no empty value.
        if (part.size() != count || !AllDigits(part))
            throw SerialNumberError(NotAnInteger(part).message());
        return DecimalValue(part);
    };
    // Example: "12345678" gives the bytes 12, 0x34, 0x56, 0x78. "200345678" takes 200 as the first
    // byte and packs the same three bytes after it.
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

} // namespace

ToolError NotAnInteger(const QString &text)
{
    return ToolError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

QByteArray PadField(const QByteArray &text, int width, char fill)
{
    // A text already at the width is returned as is. AppendText has already refused longer texts,
    // so in the image only an exact fit takes this path and gets no NUL.
    if (text.size() >= width)
        return text;
    return text + QByteArray(width - text.size(), fill);
}

SettingsForm ReadSettingsForm(const ModemView &view)
{
    SettingsForm form;
    for (const SettingsField &field : kSettingsFields) {
        if (field.encoding == FieldEncoding::Flag)
            form.checked[field.control] = view.IsChecked(field.control);
        else if (field.encoding == FieldEncoding::Protocol)
            form.protocolIndex = view.ProtocolIndex();
        else
            form.texts[field.control] = view.Text(field.control);
    }
    return form;
}

SettingsForm SettingsFormOf(const recEthModem &modem)
{
    SettingsForm form;
    form.texts[Control::EditServerIP] = DottedText(modem.ServerIP);
    form.texts[Control::EditServerPort] = QString::number(modem.ServerPort);
    form.texts[Control::EditIP] = DottedText(modem.IP);
    form.texts[Control::EditModemPort] = QString::number(modem.ModemPort);
    form.texts[Control::EditSubNet] = DottedText(modem.SubNet);
    form.texts[Control::EditGateWay] = DottedText(modem.GateWay);
    form.checked[Control::RadioButtonDHCP] = modem.DHCP != 0;
    form.checked[Control::RadioButtonDNS] = modem.DNS != 0;
    form.texts[Control::EditDNSServerIP] = DottedText(modem.DNSServerIP);
    // The name ends at its first NUL, or at the end of the field when it fills all 32 bytes.
    const qsizetype nul = modem.DomainName.indexOf('\0');
    form.texts[Control::EditDomaneName] = FromCp1251(nul < 0 ? modem.DomainName : modem.DomainName.left(nul));
    form.texts[Control::EditSys] = QString::number(modem.SysNumber);
    form.texts[Control::EditObj] = QString::number(modem.ObjNumber);
    form.protocolIndex = ProtocolIndexOfCode(modem.ProtocolCode);
    form.texts[Control::EditSerNObj] = SerialNumberText(modem.SerialN);
    form.texts[Control::EditTest] = QString::number(modem.TestPeriod);
    return form;
}

void ShowSettingsForm(ModemView &view, const SettingsForm &form)
{
    for (const SettingsField &field : kSettingsFields) {
        if (field.encoding == FieldEncoding::Flag) {
            // A flag absent from the form leaves both radio buttons as they are. A present flag
            // checks either the flag's own button or the pair button from FlagOffButton.
            if (form.checked.contains(field.control))
                view.SetChecked(form.checked[field.control] ? field.control : FlagOffButton(field.control), true);
        } else if (field.encoding == FieldEncoding::Protocol) {
            view.SetProtocolIndex(form.protocolIndex);
        } else if (form.texts.contains(field.control)) {
            view.SetText(field.control, form.texts[field.control]);
        }
    }
}

QByteArray BuildSettingsImage(const SettingsForm &form)
{
    QByteArray image;
    image.reserve(kImageLength);
    for (const SettingsField &field : kSettingsFields) {
        const QString text = form.texts.value(field.control);
        // Called only for Byte and Word16 fields, so the text of a Text field never reaches
        // DecimalValue.
        const auto number = [&] { return text.isEmpty() ? quint32(field.emptyValue) : DecimalValue(text); };
        switch (field.encoding) {
        case FieldEncoding::Text:
            AppendText(image, text, field.width);
            break;
        case FieldEncoding::Flag:
            image.append(form.checked.value(field.control) ? '\x01' : '\x00');
            break;
        case FieldEncoding::Byte:
            image.append(static_cast<char>(number() % 256));
            break;
        case FieldEncoding::Word16:
            AppendLittleEndian16(image, number());
            break;
        case FieldEncoding::Protocol:
            image.append(static_cast<char>(ProtocolCodeOfIndex(form.protocolIndex)));
            break;
        case FieldEncoding::Serial:
            image.append(SerialNumberBytes(text));
            break;
        }
    }
    // The widths of the 17 fields add up to 152, and each case appends exactly its field's width.
    // So this holds for every form that did not throw.
    Q_ASSERT(image.size() == kImageLength);
    return image;
}
