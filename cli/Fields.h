#pragma once

#include "DeviceTable.h"
#include "ModemView.h"
#include "SettingsImage.h"

#include <QList>
#include <QString>
#include <stdexcept>

// A mistake in what the operator asked for: reported before anything is sent to a modem.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// How the command line shows and takes the value of a settings field.
enum class ValueKind {
    Address,  // dotted IPv4 address
    Port,     // 0..65535, kept as text in the modem
    Flag,     // 0 or 1 (also true/false, on/off, yes/no)
    Number,   // 0 up to what the field's bytes hold
    Protocol, // a protocol code the window offers (4, 6, 7)
    Serial,   // the object serial number as the window shows it
    Text,     // code page 1251, at most the field's width in bytes
};

// A settings field by its command-line name; discovery fields come with every discovery answer,
// the others only from a read after login.
struct CliField {
    const char *name;
    Control control;
    ValueKind kind;
    bool discovery;
    bool ownPerModem = false; // no two modems may be given the same value in one command
};

const QList<CliField> &CliFields();
const CliField *FindCliField(const QString &name);

// The text of a field's value in a settings form; the protocol is given as its code, since a code
// the window does not offer has no item in the form.
QString ValueText(const CliField &field, const SettingsForm &form, int protocolCode);
// A modem's values as read, in field order (the discovery fields only when objectData is false).
QList<std::pair<const CliField *, QString>> ModemValues(const recEthModem &modem, bool objectData);

// One requested change, its value checked and normalised.
struct FieldChange {
    const CliField *field;
    QString value;
};

// "name=value" checked against the field's kind, range and width; raises UsageError.
FieldChange ParseChange(const QString &assignment);
FieldChange CheckedChange(const QString &name, const QString &value);

// The form as the window would hold it for the write: the modem's values, the login the tool used,
// and the changes. Also the protocol code the write will carry.
SettingsForm FormForWrite(const recEthModem &modem, const QString &user, const QString &password,
                          const QList<FieldChange> &changes);

// Raises UsageError when the user name or password cannot go to a modem.
void CheckCredentials(const QString &user, const QString &password);
