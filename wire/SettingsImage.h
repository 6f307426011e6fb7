#pragma once

#include "FieldCodec.h"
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

// What the modem holds, as its discovery reply and read-back show it, decoded by the policy: every
// field but the user name and the password, which no read returns.
SettingsValues SettingsOf(const recEthModem &modem, CodecPolicy policy = CodecPolicy::Window);

// The text followed by fill characters up to the width; a longer text is returned unchanged.
QByteArray PadField(const QByteArray &text, int width, char fill);

// The 152-byte image of modem addresses 25..176 from the window's edits, field by field (the
// Window policy); a field without a value is empty. Raises SerialNumberError for a serial number
// that cannot be converted, and ToolError for a number that is not decimal digits or a text that
// does not fit its field.
QByteArray BuildSettingsImage(const SettingsValues &values);

// The bytes the modem holds now for a field, as they stand in the settings image: empty for the
// login fields, which no read shows. The domain name ends at its first NUL, padded.
QByteArray HeldBytes(Field field, const recEthModem &modem);
// The bytes the modem holds for a field as its discovery answer and read-back carry them: the
// domain name with whatever follows its NUL; empty for the login fields, which no read shows.
QByteArray ModemBytes(const FieldRow &row, const recEthModem &modem);
// The settings image as the modem holds it, its own bytes field by field (ModemBytes), the login
// fields 0.
QByteArray HeldImage(const recEthModem &modem);
// Stores a field's bytes, as the read reply carries them, into the modem's entry (the object data
// the read-back learns).
void StoreHeldBytes(Field field, const QByteArray &bytes, recEthModem &modem);
