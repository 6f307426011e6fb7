#pragma once

#include "Errors.h"
#include "Fields.h"
#include "ModemRecord.h"

#include <QByteArray>
#include <QMap>
#include <QString>

// Settings values keyed by field, each as text: what an edit shows, "1" or "0" for a flag, the
// protocol code in decimal.
class SettingsValues {
public:
    QString Value(Field field) const { return values_.value(field); }
    bool Has(Field field) const { return values_.contains(field); }
    void Set(Field field, const QString &value) { values_.insert(field, value); }
    bool operator==(const SettingsValues &) const = default;

private:
    QMap<Field, QString> values_;
};

// What the modem holds, as its discovery reply and read-back show it: every field but the user
// name and the password, which no read returns.
SettingsValues SettingsOf(const recEthModem &modem);

// The object serial number cannot be converted to its four bytes.
class SerialNumberError : public ToolError {
public:
    using ToolError::ToolError;
};

// The text followed by fill characters up to the width; a longer text is returned unchanged.
QByteArray PadField(const QByteArray &text, int width, char fill);

// The 152-byte image of modem addresses 25..176, field by field; a field without a value is empty.
// Raises SerialNumberError for a serial number that cannot be converted, and ToolError for a number
// that is not decimal digits or a text that does not fit its field (it would shift every later field
// to the wrong modem address).
QByteArray BuildSettingsImage(const SettingsValues &values);

// The bytes the modem holds now for a field, as they stand in the settings image: empty for the
// login fields, which no read shows.
QByteArray HeldBytes(Field field, const recEthModem &modem);

// The serial number as a read shows it: the first byte in decimal (at least two digits), the other
// three as two upper-case hex digits each.
QString SerialNumberText(const std::array<uint8_t, 4> &serial);

// "'%s' is not a valid integer value"
ToolError NotAnInteger(const QString &text);
