// tolmar apply: writes a profile to the modems it lists (or to every modem), with a summary table.
// tolmar diff: reads the modems a profile lists and shows where they differ from it.
#include "Command.h"
#include "Output.h"

#include <chrono>

namespace {

QString Seconds(qint64 ms)
{
    return QString::number(std::chrono::duration<double>(std::chrono::milliseconds(ms)).count(), 'f', 1);
}

// A command over the modems of a profile: its plan, narrowed to the targets given after it, run as
// `kind`, with a row per modem (those the search did not find included).
class ProfileCommand : public Command {
protected:
    const QCommandLineOption all_{QStringLiteral("all"),
                                  QStringLiteral("Every modem that answers the search, not only those the profile lists.")};

    // The options apply and diff share (with --dry-run for apply), their formats and arguments.
    void AddProfileOptions(bool dryRun)
    {
        const Options &o = Common();
        parser_.addOptions({all_, o.jobs, o.user, o.passwordFile, o.timeout, o.interface, o.verbose, FailedToOption()});
        if (dryRun) {
            parser_.addOption(o.dryRun);
            AddRotation();
            AddForce();
        }
        AddFormats({QStringLiteral("table"), QStringLiteral("json")});
        parser_.addPositionalArgument(QStringLiteral("profile"),
                                      QStringLiteral("The profile: JSON, or a site as read prints it (JSON or CSV)."),
                                      QStringLiteral("PROFILE"));
        parser_.addPositionalArgument(QStringLiteral("target"),
                                      QStringLiteral("Only these of its modems (MAC or IP addresses, or @FILE)."),
                                      QStringLiteral("[TARGET…]"));
    }

    struct Outcome {
        std::unique_ptr<JobRunner> run;
        QList<ResultRow> rows;
    };

    // `comparing`: diff, which holds the modems against any value a profile has.
    Outcome RunProfile(JobKind kind, bool comparing = false)
    {
        QStringList arguments = parser_.positionalArguments();
        if (arguments.isEmpty())
            throw UsageError(QStringLiteral("no profile"));
        const QString path = arguments.takeFirst();
        WritePlan plan = PlanApply(path, parser_.isSet(all_));
        QList<Target> only;
        for (const QString &text : ExpandTargetFiles(arguments)) {
            const Target target = ParseTarget(text);
            if (!plan.selection.all && (!target.mac || !plan.perModem.contains(target.key)))
                throw UsageError(QStringLiteral("%1: %2 does not list it").arg(text, path));
            only << target;
        }
        if (!only.isEmpty())
            plan.selection = Selection{only, false};
        JobRequest request;
        request.kind = kind;
        request.refuseValues = !comparing;
        Outcome outcome{Prepare(request), {}};
        CheckRotation(request, plan);
        JobRunner &run = *outcome.run;
        // A listed modem that does not answer is reported with the others, not refused as bad input.
        Search(run, plan.selection, plan);
        QList<FoundModem> found;
        for (const FoundModem &modem : run.hub.Found())
            if (only.isEmpty() || std::any_of(only.begin(), only.end(), [&](const Target &t) { return IsTarget(modem, t); }))
                found << modem;
        run.Run(CheckedRequests(run, plan, found, request), Jobs());
        outcome.rows = ResultRows(run, kind);
        QSet<QString> seen;
        for (const FoundModem &modem : found)
            seen.insert(modem.mac);
        QStringList missing;
        if (only.isEmpty())
            missing = plan.perModem.keys();
        for (const Target &target : only)
            if (target.mac)
                missing << target.key;
            else if (std::none_of(found.begin(), found.end(), [&](const FoundModem &m) { return IsTarget(m, target); }))
                missing << target.text;
        for (const QString &name : missing) {
            if (seen.contains(name))
                continue;
            if (!run.Interrupted()) // the signal may have cut the search short
                Console::Error(QStringLiteral("%1: not found by the search").arg(name));
            outcome.rows << MissingRow(name, run.Interrupted());
        }
        return outcome;
    }
};

class ApplyProfile final : public ProfileCommand {
    QString Describe() override
    {
        AddProfileOptions(true);
        return QStringLiteral("Writes a profile to the modems it lists, --jobs at a time, and prints a summary. The "
                              "profile:\n"
                              "  {\"defaults\": {\"server-ip\": \"10.0.0.5\", \"server-port\": 4100},\n"
                              "   \"modems\": {\"00:1A:2B:3C:4D:5E\": {\"obj\": 17}},\n"
                              "   \"all\": false}\n"
                              "The defaults go to every modem listed under \"modems\", beneath its own values; with "
                              "\"all\": true (or --all) to every modem that answers the search. "
                              "(\"listed-only\", of older profiles, says the opposite of \"all\".)\n"
                              "A site saved with read --all --format json (or csv) is a profile as it is: each modem "
                              "gets its own values back. Targets after the profile narrow it to those modems "
                              "(@FILE: the MACs --failed-to wrote).\n"
                              "Fields: %1. Exit status 0 only when every modem succeeded; Ctrl-C or SIGTERM starts no "
                              "further modem and lets those in the middle of a write commit it (130 or 143).\n"
                              "--new-user and --new-password-file give the modems a new login: the write carries it "
                              "(a change even where no field changes), and a login with it after the commit checks "
                              "it; --format json then says per modem which login it holds (\"credentials\": new, "
                              "old or unknown). The password is never shown.")
            .arg(SettableFieldNames());
    }

    int Execute() override
    {
        const QString format = Format();
        const JobKind kind = parser_.isSet(Common().dryRun) ? JobKind::DryRun : JobKind::Write;
        const Outcome outcome = RunProfile(kind);
        const JobRunner &run = *outcome.run;
        int failed = 0;
        int interrupted = 0;
        QList<QStringList> table;
        for (const ResultRow &row : outcome.rows) {
            const bool stopped = row.result == QLatin1String("interrupted") || row.result == QLatin1String("not-started");
            interrupted += stopped ? 1 : 0;
            failed += NeedsRerun(row) && !stopped ? 1 : 0;
            table << QStringList{row.mac, row.ip, ResultText(row), row.elapsedMs ? Seconds(*row.elapsedMs) : QString(),
                                 row.error.isEmpty() ? DiffText(row.changes) : row.error};
        }
        if (format == QLatin1String("json")) {
            Out(ResultsJson(outcome.rows));
        } else {
            Out(TableText({QStringLiteral("mac"), QStringLiteral("ip"), QStringLiteral("result"), QStringLiteral("seconds"),
                           QStringLiteral("detail")},
                          table));
            QString totals = QStringLiteral("%1 modems, %2 succeeded, %3 failed")
                                 .arg(table.size())
                                 .arg(table.size() - failed - interrupted)
                                 .arg(failed);
            if (run.Interrupted())
                totals += QStringLiteral(", %1 interrupted by %2").arg(interrupted).arg(run.interruption->SignalName());
            Out(totals + QLatin1Char('\n'));
        }
        const int status = run.Interrupted()                    ? run.ExitStatus()
                           : failed == 0 && !table.isEmpty() ? 0
                                                             : kExitFailed;
        return WriteFailedTo(parser_, outcome.rows, status);
    }
};

class DiffProfile final : public ProfileCommand {
    QString Describe() override
    {
        AddProfileOptions(false);
        return QStringLiteral("Reads the modems a profile lists (as apply takes it) and shows, per modem, the fields "
                              "whose value differs from the profile's: the modem's value, then the profile's. Nothing "
                              "is written.\n"
                              "Exit status 0 when every modem matches, 1 on drift or when a modem could not be read "
                              "(those are listed apart), 2 for bad input.");
    }

    int Execute() override
    {
        const QString format = Format();
        Outcome outcome = RunProfile(JobKind::DryRun, true);
        bool differs = false;
        QList<QStringList> table;
        QStringList failures;
        for (ResultRow &row : outcome.rows) {
            if (row.result == QLatin1String("would-change") || row.result == QLatin1String("unchanged"))
                row.result = row.changes.isEmpty() ? QStringLiteral("match") : QStringLiteral("drift");
            differs = differs || row.result != QLatin1String("match");
            if (NeedsRerun(row) && row.result != QLatin1String("match") && row.result != QLatin1String("drift"))
                failures << QStringLiteral("%1 %2: %3").arg(row.mac, row.result.toUpper(), row.error);
            for (const FieldDiff &diff : row.changes)
                if (row.result == QLatin1String("drift"))
                    table << QStringList{row.mac, QLatin1String(diff.row->name), diff.before, diff.after};
        }
        if (format == QLatin1String("json")) {
            Out(ResultsJson(outcome.rows));
        } else {
            Out(TableText({QStringLiteral("mac"), QStringLiteral("field"), QStringLiteral("modem"), QStringLiteral("profile")},
                          table));
            for (const QString &failure : failures)
                Out(failure + QLatin1Char('\n'));
            const auto count = [&](const char *result) {
                return std::count_if(outcome.rows.begin(), outcome.rows.end(),
                                     [&](const ResultRow &r) { return r.result == QLatin1String(result); });
            };
            Out(QStringLiteral("%1 modems, %2 match, %3 drift, %4 not read\n")
                    .arg(outcome.rows.size())
                    .arg(count("match"))
                    .arg(count("drift"))
                    .arg(failures.size()));
        }
        const int status = outcome.run->Interrupted() ? outcome.run->ExitStatus() : differs ? kExitFailed : 0;
        return WriteFailedTo(parser_, outcome.rows, status);
    }
};

} // namespace

std::unique_ptr<Command> ApplyCommand() { return std::make_unique<ApplyProfile>(); }
std::unique_ptr<Command> DiffCommand() { return std::make_unique<DiffProfile>(); }
