// tolmar rollback: puts back what modems held before a journaled write.
#include "Command.h"
#include "Output.h"
#include "ValueCheck.h"

namespace {

const QCommandLineOption kTo{QStringLiteral("to"),
                             QStringLiteral("Put back what the modem held before this journal entry (its id in "
                                            "tolmar history), not before its last write."),
                             QStringLiteral("id")};

// The modem's own address in a settings image, as a read prints it; empty for one that is no address.
QString HeldAddress(const QByteArray &image)
{
    const FieldRow &row = RowOf(Field::IP);
    const std::optional<QString> address = DottedAddress(DecodeField(row, image.mid(OffsetOf(Field::IP), row.width), CodecPolicy::Held));
    return address.value_or(QString());
}

// The last write to each modem that may have changed it, by MAC: refused writes changed nothing.
QMap<QString, JournalEntry> LastWrites(const QList<JournalEntry> &entries)
{
    QMap<QString, JournalEntry> last;
    for (const JournalEntry &entry : entries)
        if (entry.outcome != WriteOutcome::kRefused)
            last.insert(entry.mac, entry);
    return last;
}

class Rollback final : public Command {
    QString Describe() override
    {
        const Options &o = Common();
        AddOptions({kTo, o.all, o.dryRun, o.user, o.passwordFile, o.timeout, o.interface, o.jobs, o.verbose,
                    FailedToOption()});
        AddForce();
        AddJournal();
        AddFormats({QStringLiteral("table"), QStringLiteral("json"), QStringLiteral("csv")});
        AddTargets();
        return QStringLiteral(
            "Puts back what each modem held before its last journaled write (or before entry --to ID): only the "
            "fields that differ from what the modem holds now are written, every other byte stays as it is, and the "
            "login is never changed. A modem is found by its MAC, also where the write moved it to another address "
            "(an IP address as target names the modem the journal wrote at that address). A modem changed since the "
            "entry, by a later write or outside the journal, is refused, naming those fields; --force rolls it "
            "back all the same. A rollback is a write like any other: it is journaled (--no-journal: not), and a "
            "second rollback re-applies what the first undid. Results, --format json and exit status as for write.");
    }

    int Execute() override
    {
        Format();
        const bool all = parser_.isSet(Common().all);
        const QStringList arguments = ExpandTargetFiles(parser_.positionalArguments());
        if (all && !arguments.isEmpty())
            throw UsageError(QStringLiteral("give targets or --all, not both"));
        // The entries are read before the journal of the run opens, which a dry run does not.
        QList<JournalEntry> entries = OpenJournal()->Entries();
        QMap<QString, JournalEntry> chosen = LastWrites(entries);
        if (parser_.isSet(kTo)) {
            bool ok = false;
            const qint64 id = parser_.value(kTo).toLongLong(&ok);
            const auto entry = std::find_if(entries.begin(), entries.end(), [&](const JournalEntry &e) { return e.id == id; });
            if (!ok || entry == entries.end())
                throw UsageError(QStringLiteral("--to: the journal holds no entry '%1'").arg(parser_.value(kTo)));
            chosen = {{entry->mac, *entry}};
        }
        Selection selection;
        selection.all = all;
        for (const QString &text : arguments) {
            Target target = ParseTarget(text);
            // The address the journal wrote at names the modem; it may have moved since.
            if (!target.mac)
                for (const JournalEntry &entry : entries)
                    if (entry.ip == target.key)
                        target = Target{text, true, entry.mac};
            if (!chosen.contains(target.key))
                throw UsageError(QStringLiteral("%1: %2").arg(text, parser_.isSet(kTo)
                                                                       ? QStringLiteral("entry %1 is not of this modem").arg(parser_.value(kTo))
                                                                       : QStringLiteral("the journal holds no write to it")));
            selection.targets << target;
        }
        if (!all && selection.targets.isEmpty()) {
            if (!parser_.isSet(kTo))
                throw UsageError(QStringLiteral("no target: give MAC or IP addresses, --all or --to ID"));
            selection.targets << ParseTarget(chosen.firstKey());
        }
        JobRequest base;
        base.kind = parser_.isSet(Common().dryRun) ? JobKind::DryRun : JobKind::Write;
        base.rollbackForced = parser_.isSet(Common().force);
        auto run = Prepare(base);
        // To its end with --all, or when a modem goes back to another address: every modem the
        // journal wrote to, or that may have that address now, is looked for.
        const bool moves = std::any_of(chosen.begin(), chosen.end(),
                                       [](const JournalEntry &e) { return HeldAddress(e.held) != HeldAddress(e.sent); });
        run->Search(selection, Searching(), moves);
        QList<JobRequest> requests;
        QList<JobRequest> movingBack; // the address each takes back, for the check that no two share one
        for (const FoundModem &modem : run->Selected(selection)) {
            if (!chosen.contains(modem.mac))
                continue;
            JobRequest request = base;
            request.modem = modem;
            request.rollback = chosen.value(modem.mac);
            requests << request;
            const QString address = HeldAddress(request.rollback->held);
            if (!address.isEmpty() && address != modem.ip) {
                JobRequest check = request;
                check.changes = {CheckedChange(QLatin1String(RowOf(Field::IP).name), address)};
                movingBack << check;
            }
        }
        // The old values went with the subnet once, but another modem may have the old address now.
        // (No probe: a modem may still answer at the address it leaves while it restarts.)
        CheckPlannedValues(movingBack, run->hub.Found(), true, false);
        run->Run(requests, Jobs());
        return Report(*run, ResultRows(*run, base.kind));
    }
};

} // namespace

std::unique_ptr<Command> RollbackCommand() { return std::make_unique<Rollback>(); }
