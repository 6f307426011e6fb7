// tolmar apply: writes a profile to the modems it lists (or to every modem), with a summary table.
// tolmar diff: reads the modems a profile lists and shows where they differ from it.
#include "Command.h"
#include "Output.h"

namespace {

// A command over the modems of a profile: its plan, narrowed to the targets given after it, run as
// `kind`, with a row per modem by MAC (those the search did not find included).
class ProfileCommand : public Command {
protected:
    // Shared by apply and diff; whether it is set goes to PlanApply along with the profile path.
    const QCommandLineOption all_{QStringLiteral("all"),
                                  QStringLiteral("Every modem that answers the search, not only those the profile lists.")};

    // The options apply and diff share (with --dry-run for apply), their formats and arguments.
    void AddProfileOptions(bool dryRun)
    {
        const Options &o = Common();
        // Both commands get the same search, login and output options. Only apply, called with
        // dryRun true, also takes --dry-run, rotation, --force and the journal.
        AddOptions({all_, o.jobs, o.user, o.passwordFile, o.timeout, o.interface, o.verbose, FailedToOption()});
        if (dryRun) {
            AddOptions({o.dryRun});
            AddRotation();
            AddForce();
            AddJournal();
        }
        AddFormats({QStringLiteral("table"), QStringLiteral("json"), QStringLiteral("csv")});
        // The first positional argument is the profile; RunProfile takes it off the front and
        // reads the rest as targets.
        parser_.addPositionalArgument(QStringLiteral("profile"),
                                      QStringLiteral("The profile: JSON, a site as read prints it (JSON or CSV), or the "
                                                     "results of write or rollback (--format json), whose old values "
                                                     "go back."),
                                      QStringLiteral("PROFILE"));
        parser_.addPositionalArgument(QStringLiteral("target"),
                                      QStringLiteral("Only these of its modems (MAC or IP addresses, or @FILE)."),
                                      QStringLiteral("[TARGET…]"));
    }

    // Carries the runner out of RunProfile so that the caller can still ask it about interruption
    // and exit status; rows is sorted by MAC.
    struct Outcome {
        std::unique_ptr<JobRunner> run;
        QList<ResultRow> rows;
        QSet<QString> missing; // the rows of modems the search did not find
    };

    // With `describedOnly` (diff), a modem found by a search for every modem that the profile does
    // not describe (neither listed nor given defaults) is not worked on: its row says not-in-profile;
    // and the modems are held against any value the profile has, none refused.
    Outcome RunProfile(JobKind kind, bool describedOnly = false)
    {
        // Positional arguments are the profile path, then the targets; none at all is a usage
        // error.
        QStringList arguments = parser_.positionalArguments();
        if (arguments.isEmpty())
            throw UsageError(QStringLiteral("no profile"));
        const QString path = arguments.takeFirst();
        WritePlan plan = PlanApply(path, parser_.isSet(all_));
        QList<Target> only;
        for (const QString &text : ExpandTargetFiles(arguments)) {
            const Target target = ParseTarget(text);
            // Without all, every target must be a MAC that the profile's per-modem section lists.
            // An IP target or an unlisted MAC is refused as bad input; with all, any target is
            // accepted.
            if (!plan.selection.all && (!target.mac || !plan.perModem.contains(target.key)))
                throw UsageError(QStringLiteral("%1: %2 does not list it").arg(text, path));
            only << target;
        }
        // Targets replace the plan's selection with exactly those modems and turn all off; with no
        // targets the plan's own selection stands.
        if (!only.isEmpty())
            plan.selection = Selection{only, false};
        JobRequest request;
        request.kind = kind;
        request.refuseValues = !describedOnly;
        // The runner comes from Prepare before the rotation check and the search, and the outcome
        // owns it, so it outlives this method.
        Outcome outcome{Prepare(request), {}};
        CheckRotation(request, plan);
        JobRunner &run = *outcome.run;
        // A listed modem that does not answer is reported with the others, not refused as bad input.
        Search(run, plan.selection, plan);
        // Only a search for every modem that found nothing, without an interruption, prints the
        // advice here; listed modems that went unfound are reported by name further down.
        if (plan.selection.all && run.hub.Found().isEmpty() && !run.Interrupted())
            Console::Error(QStringLiteral("no modem answered the search: ") + kSearchAdvice);
        QList<FoundModem> found;
        QList<ResultRow> unlisted;
        for (const FoundModem &modem : run.hub.Found()) {
            // With targets, a found modem that matches none of them is dropped and gets no row at
            // all.
            if (!only.isEmpty() && std::none_of(only.begin(), only.end(), [&](const Target &t) { return IsTarget(modem, t); }))
                continue;
            // A modem is set aside as not-in-profile only for diff under all, with no common
            // defaults in the plan and its MAC unlisted. Once the profile has defaults, every
            // found modem is worked on.
            if (describedOnly && plan.selection.all && plan.common.isEmpty() && !plan.perModem.contains(modem.mac))
                unlisted << ResultRow{modem.mac, modem.ip, QStringLiteral("not-in-profile"), {}, {}, {}, std::nullopt};
            else
                found << modem;
        }
        // Only the modems in found are run. The not-in-profile rows are appended after the run's
        // rows and sorted in with them below.
        run.Run(CheckedRequests(run, plan, found, request), Jobs());
        outcome.rows = ResultRows(run, kind) + unlisted;
        // The MACs of the modems that were run; a name below is reported missing only if it is not
        // among them.
        QSet<QString> seen;
        for (const FoundModem &modem : found)
            seen.insert(modem.mac);
        QStringList missing;
        // Without targets, every listed MAC is a candidate. With targets, a MAC target is named by
        // its key. An IP target counts only when no run modem matches it and is named by the text
        // as typed, so the seen check never skips it.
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
                Console::Error(QStringLiteral("%1: not found by the search; %2").arg(name, kSearchAdvice));
            // The row is built with the interruption flag. The name also goes into
            // outcome.missing, which DiffProfile uses to turn that row's failed result into
            // missing.
            outcome.rows << MissingRow(name, run.Interrupted());
            outcome.missing.insert(name);
        }
        // Sorting last puts run, not-in-profile and missing rows into one MAC order.
        outcome.rows = SortedByMac(outcome.rows);
        return outcome;
    }
};

class ApplyProfile final : public ProfileCommand {
    // Registers apply's options, the dry-run set included, before returning the help text, whose
    // %1 is filled with the settable field names.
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
        // --dry-run runs the same plan as a DryRun job, so the rows show what would change and
        // nothing is written.
        const JobKind kind = parser_.isSet(Common().dryRun) ? JobKind::DryRun : JobKind::Write;
        const Outcome outcome = RunProfile(kind);
        const JobRunner &run = *outcome.run;
        QList<QStringList> table;
        // Per row: MAC, IP, result text, seconds only when an elapsed time exists, and the error
        // in place of the field diff when there is one.
        for (const ResultRow &row : outcome.rows)
            table << QStringList{row.mac, row.ip, ResultText(row), row.elapsedMs ? Seconds(*row.elapsedMs) : QString(),
                                 row.error.isEmpty() ? DiffText(row.changes) : row.error};
        // JSON and CSV print the rows themselves; the table built above is printed only for the
        // table format.
        if (format == QLatin1String("json"))
            Out(ResultsJson(outcome.rows));
        else if (format == QLatin1String("csv"))
            Out(ResultsCsv(outcome.rows));
        else
            Out(TableText({QStringLiteral("mac"), QStringLiteral("ip"), QStringLiteral("result"), QStringLiteral("seconds"),
                           QStringLiteral("detail")},
                          table));
        Summarise(ResultsSummary(outcome.rows, run.interruption.get()), format == QLatin1String("table"));
        // No rows is not success. For example, --all with nothing answering and nothing listed
        // yields an empty list and kExitFailed.
        const bool allDone = !outcome.rows.isEmpty() && std::none_of(outcome.rows.begin(), outcome.rows.end(), NeedsRerun);
        // An interruption overrides both outcomes: the runner's own status is returned, 130 or 143
        // as the help text gives them.
        const int status = run.Interrupted() ? run.ExitStatus() : allDone ? kExitOk : kExitFailed;
        // The command exits with whatever WriteFailedTo returns, given the rows and this status.
        return WriteFailedTo(parser_, outcome.rows, status);
    }
};

class DiffProfile final : public ProfileCommand {
    QString Describe() override
    {
        // Diff registers no dry-run, rotation, force or journal options.
        AddProfileOptions(false);
        return QStringLiteral("Reads the modems a profile lists (as apply takes it) and shows, per modem, the fields "
                              "whose value differs from the profile's: the modem's value, then the profile's. Nothing "
                              "is written.\n"
                              "Each modem is match, drift, missing (listed, but not found by the search), not in "
                              "profile (found with --all or \"all\", but neither listed nor given defaults by the "
                              "profile; not logged in to) or a failure to read it; those without fields are listed "
                              "apart, and the summary counts each kind. The modems are in the order of their MAC "
                              "addresses and the results carry no timings.\n"
                              "Exit status 0 when every modem matches, 1 otherwise (no modem included), 2 for bad "
                              "input.");
    }

    int Execute() override
    {
        const QString format = Format();
        // Always a dry run with describedOnly, so nothing is written and modems outside the
        // profile are never run.
        Outcome outcome = RunProfile(JobKind::DryRun, true);
        QList<QStringList> table;
        QStringList others; // the modems without field rows, each on a line of its own
        for (ResultRow &row : outcome.rows) {
            // A row becomes missing only when its name is in outcome.missing and its result is
            // failed; a failed read of a modem that was found stays failed.
            if (outcome.missing.contains(row.mac) && row.result == QLatin1String("failed"))
                row.result = QStringLiteral("missing");
            // Dry-run results become match or drift by whether any field differs. For example, a
            // would-change row with two differing fields becomes drift and adds two table lines.
            if (row.result == QLatin1String("would-change") || row.result == QLatin1String("unchanged"))
                row.result = row.changes.isEmpty() ? QStringLiteral("match") : QStringLiteral("drift");
            // A drift row expands into one line per field, with the modem's value (before) and
            // then the profile's (after). Every other row that is not a match goes on a line of
            // its own under the table.
            if (row.result == QLatin1String("drift"))
                for (const FieldDiff &diff : row.changes)
                    table << QStringList{row.mac, QLatin1String(diff.row->name), diff.before, diff.after};
            else if (row.result != QLatin1String("match"))
                others << row.mac + QLatin1Char(' ') + ResultText(row) +
                              (row.error.isEmpty() ? QString() : QStringLiteral(": ") + row.error);
        }
        // Counts rows by their final label, after the relabelling above.
        const auto count = [&](const char *result) {
            return std::count_if(outcome.rows.begin(), outcome.rows.end(),
                                 [&](const ResultRow &r) { return r.result == QLatin1String(result); });
        };
        // Rows outside these four kinds count as not read. For example, 5 rows with 2 match, 1
        // drift, 1 missing and 1 failed give compared 4 and 1 not read.
        const qsizetype compared = count("match") + count("drift") + count("not-in-profile") + count("missing");
        if (format == QLatin1String("json")) {
            Out(ResultsJson(outcome.rows, false));
        } else if (format == QLatin1String("csv")) {
            Out(ResultsCsv(outcome.rows, false));
        } else {
            Out(TableText({QStringLiteral("mac"), QStringLiteral("field"), QStringLiteral("modem"), QStringLiteral("profile")},
                          table));
            for (const QString &line : others)
                Out(line + QLatin1Char('\n'));
        }
        Summarise(QStringLiteral("%1 modems, %2 match, %3 drift, %4 not in profile, %5 missing, %6 not read")
                      .arg(outcome.rows.size())
                      .arg(count("match"))
                      .arg(count("drift"))
                      .arg(count("not-in-profile"))
                      .arg(count("missing"))
                      .arg(outcome.rows.size() - compared),
                  format == QLatin1String("table"));
        // Only all-match is success: a single drift, not-in-profile, missing or failed row, or no
        // rows at all, gives kExitFailed.
        const bool allMatch = !outcome.rows.isEmpty() && count("match") == outcome.rows.size();
        // As in apply, an interruption returns the runner's exit status instead.
        const int status = outcome.run->Interrupted() ? outcome.run->ExitStatus() : allMatch ? kExitOk : kExitFailed;
        return WriteFailedTo(parser_, outcome.rows, status);
    }
};

} // namespace

// Each call makes a new command object.
std::unique_ptr<Command> ApplyCommand() { return std::make_unique<ApplyProfile>(); }
std::unique_ptr<Command> DiffCommand() { return std::make_unique<DiffProfile>(); }
