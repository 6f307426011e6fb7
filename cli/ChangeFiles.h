#pragma once

#include "FieldChanges.h"

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

// The files of changes the operator gives: --from files of write, and profiles of apply. Every
// value is checked on reading; a mistake raises UsageError naming the file.

// A --from file: a JSON object of fields or field=value lines, the same for every target; or INI
// sections, "[MAC]" followed by that modem's field=value lines, as read --format ini prints them.
struct ChangeFile {
    QList<FieldChange> changes;                 // without sections
    QMap<QString, QList<FieldChange>> sections; // by MAC as MacListText writes it
};
ChangeFile ReadChangeFile(const QString &path);

// A profile: "defaults" for every modem it applies to, "modems" with changes per MAC address over
// them, and whose modems: the listed ones, unless "all": true (or the older "listed-only": false).
struct Profile {
    QList<FieldChange> defaults;
    QMap<QString, QList<FieldChange>> perModem; // by MAC as MacListText writes it
    bool all = false;
};
Profile ReadProfile(const QString &path);

// One JSON object of fields ("mac" ignored, as read prints it); `where` names it in messages.
QList<FieldChange> JsonChanges(const QString &where, const QJsonValue &value);
