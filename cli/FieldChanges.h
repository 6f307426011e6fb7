#pragma once

#include "Fields.h"
#include "ModemRecord.h"
#include "SettingsImage.h"
#include "UsageError.h"

#include <QList>
#include <QString>

// The settings fields as the command line names, shows and takes them: the wire's rows, by their
// names. The login fields are not among them: every write carries the login the tool used.

// One requested change, its value checked and normalised.
struct FieldChange {
    const FieldRow *row;
    QString value;
};

// The fields a change may name, in the order the tool shows them: the modem's own address first,
// then where it reports to, then the object data.
QList<const FieldRow *> SettableFields();
// Their names, joined by ", ", for help texts and messages.
QString SettableFieldNames();

// "name=value" checked against the field's shape and width; raises UsageError. Values as a read
// prints them are taken (a serial number with hex digits, say); with `asRead` (a file of read's
// output) a protocol code the modems do not know, or a flag byte other than 0 and 1, is taken too,
// to keep it where it is held.
FieldChange ParseChange(const QString &assignment, bool asRead = false);
FieldChange CheckedChange(const QString &name, const QString &value, bool asRead = false);

// The field's bytes in the settings image for the value (checked); raises ToolError.
QByteArray EncodedField(const FieldRow &row, const QString &value);

// The values of the modem's fields as the tool shows them: as the window does, but a flag byte
// other than 0 or 1 as its number.
SettingsValues ShownSettings(const recEthModem &modem);

// Raises UsageError when the user name or password cannot go to a modem.
void CheckCredentials(const QString &user, const QString &password);
