#pragma once

#include "FieldCodec.h"
#include "Fields.h"
#include "ModemRecord.h"
#include "SettingsImage.h"
#include "UsageError.h"

#include <QList>
#include <QString>

// The settings fields as the command line names, shows and takes them: the wire's rows, by their
// names, through the wire's field codec. The login fields are not among them: every write carries
// the login the tool used.

// One requested change, checked once on its way in: its bytes for the image, and why it may not
// change a modem, if it may not. Any value a modem may hold is taken (what a read printed goes back
// as it was); a modem that holds other bytes gets it only when it is a value a change may write.
struct FieldChange {
    const FieldRow *row;
    QString value;   // as a read prints it: "010.0.0.5" is "10.0.0.5", "true" is "1"
    QByteArray bytes;
    QString refusal; // empty when the value may change a modem; else why not
    QString given;   // as the operator gave it, "field=value", for messages
};

// The fields a change may name, in the order the tool shows them: the modem's own address first,
// then where it reports to, then the object data.
QList<const FieldRow *> SettableFields();
// Their names, joined by ", ", for help texts and messages.
QString SettableFieldNames();

// "name=value" checked against the field's shape and width; raises UsageError.
FieldChange ParseChange(const QString &assignment);
FieldChange CheckedChange(const QString &name, const QString &value);

// Raises UsageError naming both when two changes name one field.
void CheckOneChangePerField(const QList<FieldChange> &changes);

// The values of the modem's fields as the tool shows them: as the window does, but a flag byte
// other than 0 or 1 as its number.
SettingsValues ShownSettings(const recEthModem &modem);

// Raises UsageError naming the login field that cannot go to a modem.
void CheckCredentials(const QString &user, const QString &password);
