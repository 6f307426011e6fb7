/*
 * A base class that the subcommands share to parse options and run jobs against modems. Subclasses
 * register options through the Add* helpers before Run parses; AddRotation, AddForce and
 * AddJournal also set flags that Prepare and CheckedRequests read later. Run handles unknown
 * options, help and --quiet, then calls the subclass's Execute. Other helpers turn option text
 * into checked values. RunOnTargets chains Prepare, CheckRotation, Search and the job run in that
 * order, so every input check happens before anything is sent. MakeCommand and CommandNames read
 * one table of command names and factories.
 */
#include "Command.h"

#include "Exchanges.h"
#include "JournalPath.h"
#include "LocalFailure.h"
#include "Output.h"
#include "Password.h"
#include "Suggest.h"
#include "ValueCheck.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

// When --jobs is not given, this is also the number of modems worked on at a time.
constexpr int kMaxJobs = 1000;
// --timeout must be above 0 and at most this many seconds.
constexpr double kMaxTimeoutSeconds = 600;
constexpr int kDefaultRepeat = 3;
constexpr int kMaxRepeat = 20;
constexpr int kDefaultWaitSeconds = 60;
constexpr int kMaxWaitSeconds = 3600;
const QString kTable = QStringLiteral("table");

// The search listens as long as the window's does, unless told otherwise.
const QString kDefaultTimeout =
    QString::number(std::chrono::duration<double>(std::chrono::milliseconds(kAnswerWaitMs)).count());

} // namespace

const Command::Options &Command::Common()
{
    // Built once on first use and shared by every command. The brace list initialises the Options
    // members in their declared order, so it has to follow that order for names like
    // Common().repeat to reach the right option.
    static const Options options{
        {QStringLiteral("timeout"), QStringLiteral("How long the search listens for answers (default %1).").arg(kDefaultTimeout),
         QStringLiteral("seconds"), kDefaultTimeout},
        {QStringLiteral("interface"), QStringLiteral("Search through this network interface only (its broadcast "
                                                     "address); may be given more than once."),
         QStringLiteral("name")},
        {QStringLiteral("all"), QStringLiteral("Every modem that answers the search.")},
        {QStringLiteral("user"), QStringLiteral("User name for the login (default Admin)."), QStringLiteral("name"),
         QStringLiteral("Admin")},
        {QStringLiteral("password-file"), QStringLiteral("Read the password from the file's first line."),
         QStringLiteral("file")},
        {QStringLiteral("jobs"), QStringLiteral("Modems worked on at a time (default all, at most %1).").arg(kMaxJobs),
         QStringLiteral("n")},
        {QStringLiteral("verbose"), QStringLiteral("Show every exchange with the modems, decoded (the password as ***).")},
        {QStringLiteral("dry-run"), QStringLiteral("Show per modem what would change; write nothing.")},
        {QStringLiteral("repeat"), QStringLiteral("Send the search this many times over the first half of the timeout "
                                                  "(default %1, at most %2).").arg(kDefaultRepeat).arg(kMaxRepeat),
         QStringLiteral("n"), QString::number(kDefaultRepeat)},
        {QStringLiteral("broadcast"), QStringLiteral("Search a routed subnet as well, by a directed broadcast to its "
                                                     "broadcast address; may be given more than once."),
         QStringLiteral("address")},
        {QStringLiteral("wait"), QStringLiteral("Wait this long for another tolmar on this computer to finish "
                                                "(default %1; 0: do not wait).").arg(kDefaultWaitSeconds),
         QStringLiteral("seconds"), QString::number(kDefaultWaitSeconds)},
        {QStringLiteral("quiet"), QStringLiteral("No progress on stderr: only errors, warnings and the results.")},
        {QStringLiteral("new-user"), QStringLiteral("Give the modems this user name for their login (default: the "
                                                    "--user name); checked by a login after the commit."),
         QStringLiteral("name")},
        {QStringLiteral("new-password-file"), QStringLiteral("Give the modems the password in the file's first line "
                                                             "(\"-\": standard input) for their login; checked by a "
                                                             "login after the commit."),
         QStringLiteral("file")},
        {QStringLiteral("force"), QStringLiteral("Write an address, mask and gateway that break the subnet's rules "
                                                 "(a gateway outside the modem's subnet, the subnet's network or "
                                                 "broadcast address as its ip); the result says so. Never an address "
                                                 "another modem or host has.")},
        {QStringLiteral("journal"), QStringLiteral("The write journal (default: TOLMAR_JOURNAL, else "
                                                   "$XDG_STATE_HOME/tolmar/journal.sqlite)."),
         QStringLiteral("path")},
        {QStringLiteral("no-journal"), QStringLiteral("Write without recording the writes in the journal.")},
    };
    return options;
}

int Command::Run(const QStringList &arguments)
{
    const QString description = Describe();
    parser_.setApplicationDescription(description);
    // A single dash before a word is read as a long option, so "-jobs 4" means "--jobs 4".
    parser_.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Only commands that search get --repeat, --broadcast and --wait. Every command gets --quiet
    // and the help option below.
    if (Searches())
        AddOptions({Common().repeat, Common().broadcast, Common().wait});
    // A help option of its own: the parser's adds --help-all, which describes Qt's options, not
    // tolmar's, and which parse() would leave to run the command.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help."));
    AddOptions({Common().quiet, help});
    if (!parser_.parse(arguments)) {
        const QStringList unknown = parser_.unknownOptionNames();
        if (unknown.isEmpty())
            throw UsageError(parser_.errorText());
        // A name longer than one character was typed as a long option, so it is shown with "--".
        // For example, "jobz" is shown as "--jobz" and "x" as "-x".
        const QString typed = (unknown.first().size() > 1 ? QStringLiteral("--") : QStringLiteral("-")) + unknown.first();
        throw UsageError(QStringLiteral("unknown option '%1'%2; tolmar %3 --help lists them")
                             .arg(typed, DidYouMean(typed, optionNames_), arguments.constFirst().section(QLatin1Char(' '), -1)));
    }
    if (parser_.isSet(help)) {
        // The parser names the program by its path; the usage line names the command.
        QString text = parser_.helpText();
        // The parser's usage line starts with the program path. Replacing it gives "Usage: "
        // followed by the program and command name, with the rest of the help text unchanged.
        const QString usage = QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst();
        if (text.startsWith(usage))
            text.replace(0, usage.size(), QStringLiteral("Usage: tolmar ") + arguments.constFirst().section(QLatin1Char(' '), -1));
        Out(text);
        return 0;
    }
    // Console::quiet is set globally before Execute, so every later progress line obeys it.
    Console::quiet = parser_.isSet(Common().quiet);
    // optionNames() lists the options actually given, so this check works whether or not the
    // command registered --verbose.
    if (Console::quiet && parser_.optionNames().contains(Common().verbose.names().constFirst()))
        throw UsageError(QStringLiteral("--quiet and --verbose contradict each other"));
    try {
        // A LocalFailure becomes an error line and the network exit code. Any other exception, a
        // UsageError included, goes on to the caller.
        return Execute();
    } catch (const LocalFailure &failure) {
        Console::Error(failure.message());
        return kExitNetwork;
    }
}

void Command::Out(const QString &text)
{
    // Flushed after each write so results on stdout keep their order relative to progress lines on
    // stderr.
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void Command::AddTargets()
{
    parser_.addPositionalArgument(QStringLiteral("target"), QStringLiteral("A modem's MAC or IP address."),
                                  QStringLiteral("[TARGET…]"));
}

void Command::AddRotation()
{
    // Read by Prepare, which reads the new login only for commands that called this.
    rotation_ = true;
    AddOptions({Common().newUser, Common().newPasswordFile});
}

void Command::AddForce()
{
    // Read by CheckedRequests. Without it, the planned values are not checked at all.
    force_ = true;
    AddOptions({Common().force});
}

void Command::AddJournal()
{
    // Read by Prepare. Only write jobs open the journal.
    journal_ = true;
    AddOptions({Common().journal, Common().noJournal});
}

std::unique_ptr<Journal> Command::OpenJournal() const
{
    const QString path = JournalPath(parser_.value(Common().journal));
    try {
        return std::make_unique<Journal>(path);
    } catch (const JournalError &error) {
        // Prepare opens the journal before any search, so the promise that nothing was sent holds.
        throw UsageError(error.message() + QStringLiteral("; nothing was sent (--no-journal writes without it)"));
    }
}

int Command::Report(const JobRunner &run, const QList<ResultRow> &rows) const
{
    // json and csv print every row. The table skips rows that NeedsRerun marks and adds the diff
    // after a colon when a row has changes.
    const QString format = Format();
    if (format == QLatin1String("json"))
        Out(ResultsJson(rows));
    else if (format == QLatin1String("csv"))
        Out(ResultsCsv(rows));
    else
        for (const ResultRow &row : rows)
            if (!NeedsRerun(row))
                Out(row.mac + QLatin1Char(' ') + ResultText(row) +
                    (row.changes.isEmpty() ? QString() : QStringLiteral(": ") + DiffText(row.changes)) + QLatin1Char('\n'));
    // The summary goes to stderr as progress, keeping stdout to the results. The exit status comes
    // from WriteFailedTo.
    Summarise(ResultsSummary(rows, run.interruption.get()), false);
    return WriteFailedTo(parser_, rows, run.ExitStatus());
}

void Command::CheckRotation(const JobRequest &base, const WritePlan &plan)
{
    // Without a new login, any change is allowed.
    if (!base.rotate)
        return;
    // The login after the commit goes to the address and port the modem had.
    static constexpr Field kMoving[] = {Field::IP, Field::ModemPort, Field::DHCP};
    // Common and per-modem changes are checked together. For example, a new user together with a
    // new ip for one modem is refused.
    QList<FieldChange> changes = plan.common;
    for (const QList<FieldChange> &own : plan.perModem)
        changes += own;
    for (const FieldChange &change : changes)
        if (std::find(std::begin(kMoving), std::end(kMoving), change.row->field) != std::end(kMoving))
            throw UsageError(QStringLiteral("a new login cannot go with a change of %1: the login that checks it "
                                            "goes to the modem's present address; change the login first")
                                 .arg(QLatin1String(change.row->name)));
}

void Command::AddOptions(const QList<QCommandLineOption> &options)
{
    for (const QCommandLineOption &option : options)
        for (const QString &name : option.names())
            if (name.size() > 1)
                optionNames_ << QStringLiteral("--") + name;
    parser_.addOptions(options);
}

void Command::AddFormats(const QStringList &formats)
{
    formats_ = formats;
    // The first format is the default. The option is built at run time, so it is held on the heap
    // in format_.
    format_ = std::make_unique<QCommandLineOption>(
        QStringLiteral("format"),
        QStringLiteral("Output format: %1 (default %2%3).")
            .arg(formats.join(QLatin1Char('|')), formats.first(),
                 formats.contains(kTable) ? QStringLiteral("; text is table") : QString()),
        QStringLiteral("format"), formats.first());
    AddOptions({*format_});
}

QString Command::Format() const
{
    // AddFormats must have been called first, because format_ is dereferenced here.
    const QString format = parser_.value(*format_);
    // "text" is accepted as another name for "table", but only for commands that list table.
    if (format == QLatin1String("text") && formats_.contains(kTable))
        return kTable;
    if (!formats_.contains(format))
        throw UsageError(QStringLiteral("unknown format '%1' (%2)").arg(format, formats_.join(QLatin1Char('|'))));
    return format;
}

void Command::Summarise(const QString &line, bool onStdout) const
{
    if (onStdout)
        Out(line + QLatin1Char('\n'));
    else
        Console::Progress(line);
}

int Command::TimeoutMs() const
{
    const QString text = parser_.value(Common().timeout);
    bool ok = false;
    // Any decimal text is accepted. For example, "1.5" passes the (0, 600] range and becomes 1500
    // ms.
    const double seconds = text.toDouble(&ok);
    if (!ok || seconds <= 0 || seconds > kMaxTimeoutSeconds)
        throw UsageError(QStringLiteral("--timeout: '%1' is not a number of seconds (0-%2)").arg(text).arg(kMaxTimeoutSeconds));
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)).count());
}

int Command::Jobs() const
{
    // Left out, --jobs means "all" up to the cap: 1000 at a time.
    if (!parser_.isSet(Common().jobs))
        return kMaxJobs;
    bool ok = false;
    const int jobs = parser_.value(Common().jobs).toInt(&ok);
    if (!ok || jobs < 1 || jobs > kMaxJobs)
        throw UsageError(QStringLiteral("--jobs: '%1' is not a number 1-%2").arg(parser_.value(Common().jobs)).arg(kMaxJobs));
    return jobs;
}

SearchOptions Command::Searching() const
{
    SearchOptions options;
    options.interfaces = parser_.values(Common().interface);
    for (const QString &text : parser_.values(Common().broadcast)) {
        // Only dotted IPv4 text is accepted, and each --broadcast is checked on its own.
        const std::optional<QString> address = DottedAddress(text);
        if (!address)
            throw UsageError(QStringLiteral("--broadcast: '%1' is not an IPv4 address").arg(text));
        options.broadcasts << QHostAddress(*address);
    }
    bool ok = false;
    options.repeat = parser_.value(Common().repeat).toInt(&ok);
    if (!ok || options.repeat < 1 || options.repeat > kMaxRepeat)
        throw UsageError(QStringLiteral("--repeat: '%1' is not a number 1-%2").arg(parser_.value(Common().repeat)).arg(kMaxRepeat));
    options.waitSeconds = parser_.value(Common().wait).toInt(&ok);
    if (!ok || options.waitSeconds < 0 || options.waitSeconds > kMaxWaitSeconds)
        throw UsageError(QStringLiteral("--wait: '%1' is not a number of seconds 0-%2").arg(parser_.value(Common().wait)).arg(kMaxWaitSeconds));
    options.timeoutMs = TimeoutMs();
    // An interface that does not exist is bad input, found before anything is sent.
    SearchDestinations(options);
    return options;
}

std::unique_ptr<JobRunner> Command::Prepare(JobRequest &base) const
{
    // Called only to check their options, so a bad --jobs or search option fails before any
    // password is read.
    Jobs();
    Searching();
    base.user = parser_.value(Common().user);
    const bool newPasswordFile = rotation_ && parser_.isSet(Common().newPasswordFile);
    // Both files cannot be "-", because standard input can be read only once.
    if (newPasswordFile && parser_.value(Common().newPasswordFile) == QLatin1String("-") &&
        parser_.isSet(Common().passwordFile) && parser_.value(Common().passwordFile) == QLatin1String("-"))
        throw UsageError(QStringLiteral("--password-file - and --new-password-file - cannot both read standard input"));
    base.password = TakePassword(parser_.isSet(Common().passwordFile) ? std::optional(parser_.value(Common().passwordFile))
                                                                      : std::nullopt);
    CheckCredentials(base.user, base.password);
    // A new login is read only when rotation is on and --new-user or --new-password-file was
    // given. Whichever is missing defaults to the present user or password.
    if (rotation_ && (newPasswordFile || parser_.isSet(Common().newUser))) {
        base.newUser = parser_.isSet(Common().newUser) ? parser_.value(Common().newUser) : base.user;
        base.newPassword = newPasswordFile ? PasswordFromFile(parser_.value(Common().newPasswordFile)) : base.password;
        try {
            CheckCredentials(base.newUser, base.newPassword);
        } catch (const UsageError &error) {
            throw UsageError(QStringLiteral("the new login: ") + error.message());
        }
        // Rotation happens only when something differs. For example, --new-user equal to --user
        // with no new password does nothing.
        base.rotate = base.newUser != base.user || base.newPassword != base.password;
    }
    auto run = std::make_unique<JobRunner>();
    // Before the search: a journal that cannot be written stops the run before anything is sent.
    if (journal_ && base.kind == JobKind::Write && !parser_.isSet(Common().noJournal)) {
        // An empty --journal is refused rather than left to fall back to the default path.
        if (parser_.isSet(Common().journal) && parser_.value(Common().journal).isEmpty())
            throw UsageError(QStringLiteral("--journal: an empty path"));
        run->journal = OpenJournal();
        base.journal = run->journal.get();
    }
    run->console.verbose = parser_.isSet(Common().verbose);
    run->console.terminal = Console::CanRedraw();
    // Reads are not watched for signals; write-type runs are.
    if (base.kind != JobKind::Read)
        run->WatchSignals();
    return run;
}

void Command::Search(JobRunner &run, const Selection &selection, const WritePlan &plan) const
{
    // `moves` is true if any common or per-modem change moves an address, and the search is told
    // so.
    bool moves = ChangesAddress(plan.common);
    for (const QList<FieldChange> &own : plan.perModem)
        moves = moves || ChangesAddress(own);
    run.Search(selection, Searching(), moves);
}

QList<JobRequest> Command::CheckedRequests(const JobRunner &run, const WritePlan &plan, const QList<FoundModem> &modems,
                                           const JobRequest &base) const
{
    QList<JobRequest> requests = PlanRequests(plan, modems, base);
    // Only the commands that write take --force; diff compares whatever a profile holds.
    if (!force_)
        return requests;
    // The check runs on every run of a writing command. --force only decides whether a broken rule
    // is allowed, and each allowed rule is printed as a warning per MAC.
    const QMap<QString, QStringList> forced = CheckPlannedValues(requests, run.hub.Found(), parser_.isSet(Common().force));
    for (JobRequest &request : requests) {
        request.forced = forced.value(request.modem.mac);
        for (const QString &rule : request.forced)
            Console::Error(QStringLiteral("%1: --force: %2").arg(request.modem.mac, rule));
    }
    return requests;
}

std::unique_ptr<JobRunner> Command::RunOnTargets(JobRequest base, const Selection &selection, const WritePlan &plan) const
{
    // Order matters: credentials and the journal are checked first, then the rotation rule, and
    // only after that does the search send anything.
    auto run = Prepare(base);
    CheckRotation(base, plan);
    Search(*run, selection, plan);
    // Jobs() is read again here for the limit. Prepare has already checked it.
    run->Run(CheckedRequests(*run, plan, run->Selected(selection), base), Jobs());
    return run;
}

namespace {

struct CommandEntry {
    const char *name;
    std::unique_ptr<Command> (*make)();
};

// The commands in the order the general help lists them.
const CommandEntry kCommands[] = {
    {"discover", DiscoverCommand},
    {"read", ReadCommand},
    {"write", WriteCommand},
    {"apply", ApplyCommand},
    {"diff", DiffCommand},
    {"firmware", FirmwareCommand},
    {"history", HistoryCommand},
    {"rollback", RollbackCommand},
    {"backup", BackupCommand},
};

} // namespace

std::unique_ptr<Command> MakeCommand(const QString &name)
{
    // Names are compared exactly, with no case folding or prefixes.
    for (const CommandEntry &entry : kCommands)
        if (name == QLatin1String(entry.name))
            return entry.make();
    // Unknown names give nullptr, which the caller has to check.
    return nullptr;
}

QStringList CommandNames()
{
    // In table order, which is the order the general help lists.
    QStringList names;
    for (const CommandEntry &entry : kCommands)
        names << QLatin1String(entry.name);
    return names;
}
