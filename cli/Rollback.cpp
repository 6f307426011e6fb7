/*
 * Builds the changes that restore a modem to the image a journal entry says it held before, and
 * refuses one that changed since the entry unless forced.
 */
#include "Rollback.h"

#include "ImageCheck.h"

QList<FieldChange> RollbackChanges(const JournalEntry &entry, const recEthModem &now, bool forced)
{
    const QByteArray held = HeldImage(now);
    QList<FieldChange> changes;
    // Each field whose bytes differ between the modem now and entry.held becomes a change back to
    // entry.held's bytes.
    for (const JournalChange &change : ChangedFields(held, entry.held)) {
        const QByteArray bytes = FieldBytes(entry.held, *change.row);
        changes << FieldChange{change.row, change.after, bytes, QString(),
                               QStringLiteral("%1=%2").arg(QLatin1String(change.row->name), change.after)};
    }
    // With nothing to restore, or with force, the drift check is skipped.
    if (changes.isEmpty() || forced)
        return changes;
    // What the entry sent is what the modem should hold, unless something changed it since.
    QStringList since;
    // Fields where the modem now differs from what the entry sent, named as "name (sent -> now)".
    for (const JournalChange &change : ChangedFields(entry.sent, held))
        since << QStringLiteral("%1 (%2 -> %3)").arg(QLatin1String(change.row->name), change.before, change.after);
    if (!since.isEmpty())
        throw ToolError(QStringLiteral("the modem changed since journal entry %1 in %2; --force rolls back all the same")
                            .arg(entry.id)
                            .arg(since.join(QLatin1String(", "))));
    return changes;
}
