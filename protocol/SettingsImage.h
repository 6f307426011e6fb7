#pragma once

#include "DeviceTable.h"
#include "Errors.h"
#include "ModemView.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// The settings as the pages show them, taken for one write: the text of each edit, whether each
// flag's radio button is checked, and the selected protocol item (-1 for none).
struct SettingsForm {
    QMap<Control, QString> texts;
    QMap<Control, bool> checked;
    int protocolIndex = -1;
};

SettingsForm ReadSettingsForm(const ModemView &view);

// A modem's settings as the pages show them after a read-back: every field but the user name and
// the password, which the pages keep as the operator typed them.
SettingsForm SettingsFormOf(const recEthModem &modem);

// Puts what the form holds onto the pages; fields it does not hold stay as they are.
void ShowSettingsForm(ModemView &view, const SettingsForm &form);

// The object serial number cannot be converted to its four bytes.
class SerialNumberError : public ToolError {
public:
    using ToolError::ToolError;
};

inline constexpr int kImageLength = 152;
inline constexpr int kImageAddress = 25;

// The text followed by fill characters up to the width; a longer text is returned unchanged.
QByteArray PadField(const QByteArray &text, int width, char fill);

// The 152-byte image of modem addresses 25..176, field by field. Raises SerialNumberError for a
// serial number that is not eight digits, and ToolError for a number that is not decimal digits
// or a text that does not fit its field (it would shift every later field to the wrong modem
// address).
QByteArray BuildSettingsImage(const SettingsForm &form);

// "'%s' is not a valid integer value"
ToolError NotAnInteger(const QString &text);
