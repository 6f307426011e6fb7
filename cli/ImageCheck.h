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

// The fields whose bytes in the settings image (built from the values) differ from what the modem
// holds now, as its discovery answer and read-back show it, in image order. The login fields are
// left out: no read shows them, and every write carries the login the tool used.
QList<FieldDiff> ImageDiffs(const QByteArray &image, const SettingsValues &values, const recEthModem &modem,
                           const QList<FieldChange> &changes);
