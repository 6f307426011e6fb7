#pragma once

#include "FieldChanges.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A field the write changes: its value before and after as the tool shows them (with the bytes
// when the texts alone look the same).
struct FieldDiff {
    const FieldRow *row;
    QString before;
    QString after;
    bool named = false; // one of the changes asked for
};

// A rotation's entry among the changes, named "credentials": the user name before and after, the
// password only as "(new password)" when it changes.
FieldDiff CredentialsDiff(const QString &user, const QString &newUser, bool newPassword);

// What a write sends and what it changes.
struct WriteImage {
    QByteArray image;
    QList<FieldDiff> diffs; // the fields whose bytes differ from the modem's, in image order
};

// Whether the modem holds the change's value already: the same bytes (the domain name up to its
// NUL), or a flag named "1" where the modem holds any byte but 0, as the window shows it.
bool HoldsAlready(const FieldChange &change, const recEthModem &modem);

// The settings image for a modem: every field the changes do not name, and every named field the
// modem holds already, keeps the bytes the modem reported; the named fields that differ carry the
// change's bytes; the login fields carry the login the tool used. Raises ToolError, before anything
// is written, for a change to a value a change may not write (see FieldChange::refusal), unless
// only comparing.
WriteImage BuildWriteImage(const recEthModem &modem, const QString &user, const QString &password,
                           const QList<FieldChange> &changes, bool refuseValues = true);
