#pragma once

#include "FieldChanges.h"

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

// The files of changes the operator gives: --from files of write, and profiles of apply. Every
// value is checked on reading; a mistake raises UsageError naming the file.

// A --from file: a JSON object of fields or field=value lines, the same for every target; or a
// modem's own values by its MAC, as read prints them: INI sections ("[MAC]" followed by that
// modem's field=value lines), a JSON array of objects with "mac", or CSV under a header "mac" and
// field names. The kind goes by the extension (.json, .ini, .csv), else by the content. Values as
// a read prints them are taken back as they are.
struct ChangeFile {
    QList<FieldChange> changes;                 // without sections
    QMap<QString, QList<FieldChange>> sections; // by MAC as MacListText writes it
};
ChangeFile ReadChangeFile(const QString &path);

// A profile: "defaults" for every modem it applies to, "modems" with changes per MAC address over
// them, and whose modems: the listed ones, unless "all": true (or the older "listed-only": false).
// Or a site as read prints it, a JSON array or CSV: each modem listed with its own values; or a
// folder of such files, one per modem, as tolmar backup writes it.
struct Profile {
    QList<FieldChange> defaults;
    QMap<QString, QList<FieldChange>> perModem; // by MAC as MacListText writes it
    bool all = false;
};
Profile ReadProfile(const QString &path);

// One JSON object of fields ("mac" ignored, as read prints it); `where` names it in messages.
QList<FieldChange> JsonChanges(const QString &where, const QJsonValue &value);
