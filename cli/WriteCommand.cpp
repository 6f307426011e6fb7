// tolmar write: changes the named fields of modems, from --set or a --from file.
#include "Command.h"
#include "Output.h"

namespace {

// Repeatable: every value is parsed as field=value by PlanWrite, and the same field twice is
// refused there.
const QCommandLineOption kSet{QStringLiteral("set"), QStringLiteral("Change a field (repeatable)."),
                              QStringLiteral("field=value")};
// When unset, PlanWrite gets an empty path and reads no file.
const QCommandLineOption kFrom{QStringLiteral("from"),
                               QStringLiteral("Changes from a file: a JSON object, field=value lines, or a modem's own values as read "
                                              "prints them (INI [MAC] sections, a JSON array, CSV)."),
                               QStringLiteral("file")};

// Describe registers the options and returns the help text, with SettableFieldNames filling %1.
// Execute plans, runs and reports.
class WriteSettings final : public Command {
    QString Describe() override
    {
        const Options &o = Common();
        AddOptions({kSet, kFrom, o.dryRun, o.all, o.user, o.passwordFile, o.timeout, o.interface, o.jobs,
                            o.verbose, FailedToOption()});
        AddRotation();
        AddForce();
        AddJournal();
        AddFormats({QStringLiteral("table"), QStringLiteral("json"), QStringLiteral("csv")});
        AddTargets();
        return QStringLiteral("Logs in to each modem, reads its settings, changes the named fields and writes the "
                              "settings back on a session of their own, in acknowledged frames with a commit; the "
                              "modem restarts.\n"
                              "Fields: %1.\nThe modem's login fields are written with the user name and password "
                              "used for the login, as the window does, or with --new-user and --new-password-file "
                              "with a new login: then every modem is written, even where no field changes, and a "
                              "fresh login with the new credentials after the commit checks that the modem took "
                              "them (\"credentials\" in the JSON result: new, old or unknown; a modem that refuses "
                              "the new login is uncertain). --dry-run shows the new user name, never a password.\n"
                              "Each write is recorded in the journal before its first frame, with its outcome "
                              "after (tolmar history, tolmar rollback); a journal that cannot be written stops the "
                              "run with status 2 before anything is sent, unless --no-journal.\n"
                              "A --from file of a modem's own values (as read prints them: INI, JSON or CSV) gives "
                              "each modem its own values; its modems are the targets. Every value read prints is "
                              "written back as the modem holds it; fields not named keep their bytes.\n"
                              "--format json (or csv) prints a result per modem by MAC: mac, ip, result (written, "
                              "unchanged, would-change, failed, uncertain, interrupted, not-started), changes, stage, "
                              "error, seconds, and with a new login credentials.\n"
                              "Ctrl-C or SIGTERM starts no further modem and lets those in the middle of a write "
                              "commit it; a second signal stops at once. Exit status 130 or 143 then.")
            .arg(SettableFieldNames());
    }

    // The plan is built before RunOnTargets, so a usage mistake in --set, --from or the targets
    // raises UsageError before any modem is contacted.
    int Execute() override
    {
        Format();
        // Either --new-user or --new-password-file counts as a new login, which lets PlanWrite
        // accept a plan with no changes.
        const WritePlan plan = PlanWrite(parser_.values(kSet), parser_.isSet(kFrom) ? parser_.value(kFrom) : QString(),
                                         parser_.positionalArguments(), parser_.isSet(Common().all),
                                         parser_.isSet(Common().newUser) || parser_.isSet(Common().newPasswordFile));
        JobRequest request;
        // A dry run uses the same plan and targets; only the job kind differs, and ResultRows is
        // given that kind.
        request.kind = parser_.isSet(Common().dryRun) ? JobKind::DryRun : JobKind::Write;
        const auto run = RunOnTargets(request, plan.selection, plan);
        return Report(*run, ResultRows(*run, request.kind));
    }
};

} // namespace

// The factory through which this command is created.
std::unique_ptr<Command> WriteCommand() { return std::make_unique<WriteSettings>(); }
