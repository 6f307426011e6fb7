// tolmar: the command-line companion of the configurator, for many modems at once.
#include "ChangeFiles.h"
#include "Engine.h"
#include "Output.h"
#include "Targets.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kExitFailed = 1; // a modem failed
constexpr int kExitUsage = 2;  // bad input: nothing was sent to any modem
constexpr int kMaxJobs = 50;

const char kGeneralHelp[] = R"(Usage: tolmar COMMAND [options]
The command-line companion of tolmar-config: finds, reads, writes and updates Tolmar modems,
many at once.

Commands:
  discover   list the modems that answer the search
  read       log in to modems and print their settings
  write      change settings of modems
  apply      write a profile of settings to a fleet
  firmware   upload firmware to modems

The password is taken from --password-file FILE, the environment variable TOLMAR_PASSWORD, or
asked for without echo on a terminal; never from the command line.
"tolmar COMMAND --help" describes each command.
)";

void Out(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

struct Options {
    QCommandLineOption timeout{QStringLiteral("timeout"), QStringLiteral("How long the search listens for answers (default 6)."),
                               QStringLiteral("seconds"), QStringLiteral("6")};
    QCommandLineOption interface{QStringLiteral("interface"),
                                 QStringLiteral("Search through this network interface only (its broadcast address)."),
                                 QStringLiteral("name")};
    QCommandLineOption all{QStringLiteral("all"), QStringLiteral("Every modem that answers the search.")};
    QCommandLineOption user{QStringLiteral("user"), QStringLiteral("User name for the login (default Admin)."),
                            QStringLiteral("name"), QStringLiteral("Admin")};
    QCommandLineOption passwordFile{QStringLiteral("password-file"),
                                    QStringLiteral("Read the password from the file's first line."),
                                    QStringLiteral("file")};
    QCommandLineOption jobs{QStringLiteral("jobs"), QStringLiteral("Modems worked on at a time (default all, at most 50)."),
                            QStringLiteral("n")};
    QCommandLineOption verbose{QStringLiteral("verbose"),
                               QStringLiteral("Show every exchange with the modems, decoded (the password as ***).")};
    QCommandLineOption set{QStringLiteral("set"), QStringLiteral("Change a field (repeatable)."), QStringLiteral("field=value")};
    QCommandLineOption from{QStringLiteral("from"), QStringLiteral("Changes from a file: a JSON object or field=value lines."),
                            QStringLiteral("file")};
    QCommandLineOption dryRun{QStringLiteral("dry-run"), QStringLiteral("Show per modem what would change; write nothing.")};
};

QString FieldList()
{
    QStringList names;
    for (const CliField &field : CliFields())
        names << QLatin1String(field.name);
    return names.join(QLatin1String(", "));
}

QCommandLineOption FormatOption(const QStringList &formats)
{
    return QCommandLineOption(QStringLiteral("format"), QStringLiteral("Output format: %1 (default %2).")
                                                            .arg(formats.join(QLatin1Char('|')), formats.first()),
                              QStringLiteral("format"), formats.first());
}

// Parses the command's options; prints its help and returns false for --help.
bool Parse(QCommandLineParser &parser, const QStringList &arguments, const QString &description)
{
    parser.setApplicationDescription(description);
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(arguments))
        throw UsageError(parser.errorText());
    if (parser.isSet(help)) {
        // The parser names the program by its path; the usage line names the command.
        QString text = parser.helpText();
        const QString usage = QStringLiteral("Usage: ") + QCoreApplication::arguments().constFirst();
        if (text.startsWith(usage))
            text.replace(0, usage.size(), QStringLiteral("Usage: tolmar ") + arguments.constFirst().section(QLatin1Char(' '), -1));
        Out(text);
        return false;
    }
    return true;
}

QString CheckedFormat(const QCommandLineParser &parser, const QCommandLineOption &option, const QStringList &formats)
{
    const QString format = parser.value(option);
    if (!formats.contains(format))
        throw UsageError(QStringLiteral("unknown format '%1' (%2)").arg(format, formats.join(QLatin1Char('|'))));
    return format;
}

int TimeoutMs(const QCommandLineParser &parser, const Options &o)
{
    bool ok = false;
    const double seconds = parser.value(o.timeout).toDouble(&ok);
    if (!ok || seconds <= 0 || seconds > 600)
        throw UsageError(QStringLiteral("--timeout: '%1' is not a number of seconds (0-600)").arg(parser.value(o.timeout)));
    return static_cast<int>(seconds * 1000);
}

int Jobs(const QCommandLineParser &parser, const Options &o)
{
    if (!parser.isSet(o.jobs))
        return kMaxJobs;
    bool ok = false;
    const int jobs = parser.value(o.jobs).toInt(&ok);
    if (!ok || jobs < 1 || jobs > kMaxJobs)
        throw UsageError(QStringLiteral("--jobs: '%1' is not a number 1-%2").arg(parser.value(o.jobs)).arg(kMaxJobs));
    return jobs;
}

// The terminal's settings while the prompt has its echo off, for an interrupt to put back.
int g_promptTty = -1;
termios g_promptSaved{};

void RestoreEchoAndDie(int signal)
{
    ::tcsetattr(g_promptTty, TCSAFLUSH, &g_promptSaved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

QString PromptPassword()
{
    QFile tty(QStringLiteral("/dev/tty"));
    if (!::isatty(STDIN_FILENO) || !tty.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        throw UsageError(QStringLiteral("no password: use --password-file FILE or the environment variable TOLMAR_PASSWORD"));
    tty.write("Password: ");
    g_promptTty = tty.handle();
    ::tcgetattr(g_promptTty, &g_promptSaved);
    termios quiet = g_promptSaved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::signal(signal, RestoreEchoAndDie);
    ::tcsetattr(g_promptTty, TCSAFLUSH, &quiet);
    const QByteArray line = tty.readLine();
    ::tcsetattr(g_promptTty, TCSAFLUSH, &g_promptSaved);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        ::signal(signal, SIG_DFL);
    tty.write("\n");
    return QString::fromLocal8Bit(line).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
}

QString Password(const QCommandLineParser &parser, const Options &o)
{
    if (parser.isSet(o.passwordFile)) {
        QFile file(parser.value(o.passwordFile));
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError(QStringLiteral("cannot read the password file %1: %2").arg(file.fileName(), file.errorString()));
        QString line = QString::fromUtf8(file.readLine());
        while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        return line;
    }
    if (qEnvironmentVariableIsSet("TOLMAR_PASSWORD"))
        return qEnvironmentVariable("TOLMAR_PASSWORD");
    return PromptPassword();
}

QList<const FoundModem *> Matches(const UdpHub &hub, const Target &target)
{
    QList<const FoundModem *> found;
    for (const FoundModem &modem : hub.Found())
        if ((target.mac ? modem.mac : modem.ip) == target.key)
            found << &modem;
    return found;
}

// The modems a command works on: those named, or every modem that answers (--all).
struct Selection {
    QList<Target> targets;
    bool all = false;
};

// The targets as given, checked before anything is sent.
Selection ParseSelection(const QCommandLineParser &parser, const Options &o, const QStringList &texts)
{
    const bool all = parser.isSet(o.all);
    if (all == !texts.isEmpty())
        throw UsageError(all ? QStringLiteral("give either targets or --all, not both")
                             : QStringLiteral("no target: give MAC or IP addresses, or --all"));
    Selection selection{{}, all};
    for (const QString &text : texts)
        selection.targets << ParseTarget(text);
    return selection;
}

Console MakeConsole(const QCommandLineParser &parser, const Options &o)
{
    Console console;
    console.verbose = parser.isSet(o.verbose);
    console.terminal = ::isatty(STDERR_FILENO);
    return console;
}

// One job per modem, at most --jobs at a time. Everything the operator gave is checked before the
// search; failures are told on stderr. Runs that write watch for Ctrl-C and SIGTERM.
struct FleetRun {
    UdpHub hub;
    Console console;
    std::unique_ptr<Interruption> interruption;
    QList<std::shared_ptr<ModemJob>> jobs;

    // From here on, a signal winds the run down instead of ending the process.
    void WatchSignals() { interruption = std::make_unique<Interruption>(); }
    bool Interrupted() const { return interruption && interruption->Requested(); }

    // The modems named (every one that answers, with `all`), found by one search that ends soon
    // after all named have answered. A name nobody answers to is bad input, unless a signal cut
    // the search short.
    QList<FoundModem> Find(const QCommandLineParser &parser, const Options &o, const Selection &selection);
    void Run(const QList<FoundModem> &modems, const std::function<JobRequest(const FoundModem &)> &requestFor,
             int parallel);
    // 0 all succeeded, 1 some failed; 128 + the signal's number after an interruption.
    int ExitStatus() const;
};

QList<FoundModem> FleetRun::Find(const QCommandLineParser &parser, const Options &o, const Selection &selection)
{
    const int timeoutMs = TimeoutMs(parser, o);
    hub.Open();
    const auto allAnswered = [&] {
        return std::all_of(selection.targets.begin(), selection.targets.end(),
                           [&](const Target &t) { return !Matches(hub, t).isEmpty(); });
    };
    Discover(hub, parser.value(o.interface), timeoutMs, selection.all ? std::function<bool()>() : allAnswered,
             interruption.get());
    if (selection.all) {
        if (hub.Found().isEmpty() && !Interrupted())
            throw UsageError(QStringLiteral("no modem answered the search"));
        return hub.Found();
    }
    QList<FoundModem> modems;
    QSet<QString> taken;
    for (const Target &target : selection.targets) {
        const QList<const FoundModem *> found = Matches(hub, target);
        if (found.isEmpty() && !Interrupted())
            throw UsageError(QStringLiteral("%1: not found by the search").arg(target.text));
        // Several modems at one IP address are all taken: each then fails, naming the others.
        for (const FoundModem *modem : found)
            if (!taken.contains(modem->mac)) {
                modems << *modem;
                taken.insert(modem->mac);
            }
    }
    return modems;
}

// No two modems of one command may be given the same value of a field that must differ.
void CheckOwnValues(const QList<JobRequest> &requests)
{
    QMap<std::pair<QString, QString>, QStringList> macs; // by field name and value
    for (const JobRequest &request : requests)
        for (const FieldChange &change : request.changes)
            if (change.field->ownPerModem)
                macs[{QLatin1String(change.field->name), change.value}] << request.modem.mac;
    for (auto it = macs.begin(); it != macs.end(); ++it)
        if (it.value().size() > 1)
            throw UsageError(QStringLiteral("%1=%2 would go to %3 modems (%4): each modem needs a value of its own")
                                 .arg(it.key().first, it.key().second)
                                 .arg(it.value().size())
                                 .arg(it.value().join(QLatin1String(", "))));
}

void FleetRun::Run(const QList<FoundModem> &modems, const std::function<JobRequest(const FoundModem &)> &requestFor,
                   int parallel)
{
    QList<JobRequest> requests;
    for (const FoundModem &modem : modems) {
        requests << requestFor(modem);
        requests.last().modem = modem;
    }
    CheckOwnValues(requests);
    QList<ModemJob *> started;
    QStringList names;
    for (const JobRequest &request : requests) {
        jobs << std::make_shared<ModemJob>(hub, console, request);
        started << jobs.last().get();
        names << request.modem.mac;
    }
    if (interruption)
        QObject::connect(interruption.get(), &Interruption::Raised, interruption.get(), [this](int count) {
            const auto midway = std::count_if(jobs.begin(), jobs.end(), [](const auto &job) { return job->Midway(); });
            if (count == 1 && midway > 0)
                Console::Error(QStringLiteral("%1: no further modem is started; the %2 in the middle of a write or a "
                                              "firmware update finish it (a second signal stops them at once)")
                                   .arg(interruption->SignalName())
                                   .arg(midway));
            else if (count == 1)
                Console::Error(QStringLiteral("%1: no further modem is started").arg(interruption->SignalName()));
            else
                Console::Error(QStringLiteral("second signal: stopping at once"));
        });
    console.Begin(names);
    RunJobs(started, parallel, interruption.get());
    console.End();
    for (const auto &job : jobs)
        if (!job->Result().ok)
            Console::Error(QStringLiteral("%1 (%2): %3").arg(job->Request().modem.mac, job->Request().modem.ip,
                                                             job->Result().error));
    if (Interrupted()) {
        const auto count = [&](const std::function<bool(const JobResult &)> &which) {
            return std::count_if(jobs.begin(), jobs.end(), [&](const auto &job) { return which(job->Result()); });
        };
        Console::Error(QStringLiteral("interrupted by %1: %2 modems, %3 succeeded, %4 failed, %5 stopped, %6 not started")
                           .arg(interruption->SignalName())
                           .arg(jobs.size())
                           .arg(count([](const JobResult &r) { return r.ok; }))
                           .arg(count([](const JobResult &r) { return !r.ok && !r.interrupted; }))
                           .arg(count([](const JobResult &r) { return r.interrupted && r.started; }))
                           .arg(count([](const JobResult &r) { return r.interrupted && !r.started; })));
    }
}

int FleetRun::ExitStatus() const
{
    if (Interrupted())
        return interruption->ExitStatus();
    return std::any_of(jobs.begin(), jobs.end(), [](const auto &job) { return !job->Result().ok; }) ? kExitFailed : 0;
}

// The user name and password for the login, checked.
void TakeCredentials(const QCommandLineParser &parser, const Options &o, JobRequest &request)
{
    request.user = parser.value(o.user);
    request.password = Password(parser, o);
    CheckCredentials(request.user, request.password);
}

// The common course of read, write and firmware: the request for every modem selected, with the
// changes for each modem when they differ.
std::unique_ptr<FleetRun> RunOnTargets(const QCommandLineParser &parser, const Options &o, JobRequest request,
                                       const Selection &selection,
                                       const std::function<QList<FieldChange>(const QString &mac)> &changesFor = {})
{
    auto run = std::make_unique<FleetRun>();
    const int parallel = Jobs(parser, o);
    TimeoutMs(parser, o);
    TakeCredentials(parser, o, request);
    run->console = MakeConsole(parser, o);
    if (request.kind != JobKind::Read)
        run->WatchSignals();
    const QList<FoundModem> modems = run->Find(parser, o, selection);
    run->Run(modems, [&](const FoundModem &modem) {
        JobRequest r = request;
        if (changesFor)
            r.changes = changesFor(modem.mac);
        return r;
    }, parallel);
    return run;
}

// The outcome of a job as the summaries show it.
QString Outcome(const JobResult &result, JobKind kind)
{
    if (result.ok)
        return kind == JobKind::DryRun ? QStringLiteral("would change")
               : result.diffs.isEmpty() ? QStringLiteral("unchanged")
                                        : QStringLiteral("written");
    if (result.interrupted)
        return result.started ? QStringLiteral("INTERRUPTED") : QStringLiteral("NOT STARTED");
    return QStringLiteral("FAILED");
}

int Discover(const QStringList &arguments)
{
    Options o;
    QCommandLineParser parser;
    const QStringList formats{QStringLiteral("table"), QStringLiteral("json"), QStringLiteral("csv")};
    const QCommandLineOption format = FormatOption(formats);
    parser.addOptions({o.timeout, o.interface, format});
    if (!Parse(parser, arguments, QStringLiteral("Lists every modem that answers the search: one \"FIND\" broadcast, "
                                                 "then the answers until the timeout. Modems that announce the same "
                                                 "address (modems fresh from the factory do) are marked "
                                                 "shared-address: the other commands send them nothing until each "
                                                 "has an address of its own.")))
        return 0;
    if (!parser.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("discover takes no arguments"));
    const QString chosen = CheckedFormat(parser, format, formats);
    const int timeoutMs = TimeoutMs(parser, o);
    UdpHub hub;
    hub.Open();
    Discover(hub, parser.value(o.interface), timeoutMs, {});
    QList<recEthModem> values;
    QSet<QString> shared;
    QStringList sharedAddresses;
    for (const FoundModem &modem : hub.Found()) {
        values << modem.values;
        const QStringList macs = hub.MacsAt(modem.ip);
        if (macs.size() > 1) {
            shared.insert(modem.mac);
            if (!sharedAddresses.contains(modem.ip))
                sharedAddresses << modem.ip;
        }
    }
    Out(ValuesText(chosen, hub.Found(), values, false, &shared));
    for (const QString &ip : sharedAddresses)
        Console::Error(QStringLiteral("warning: %1 is announced by %2 modems (%3); tolmar sends them nothing until "
                                      "each has an address of its own: connect them one at a time")
                           .arg(ip)
                           .arg(hub.MacsAt(ip).size())
                           .arg(hub.MacsAt(ip).join(QLatin1String(", "))));
    if (hub.Found().isEmpty())
        Console::Error(QStringLiteral("no modem answered the search"));
    return 0;
}

int Read(const QStringList &arguments)
{
    Options o;
    QCommandLineParser parser;
    const QStringList formats{QStringLiteral("json"), QStringLiteral("ini"), QStringLiteral("table")};
    const QCommandLineOption format = FormatOption(formats);
    parser.addOptions({o.all, o.user, o.passwordFile, o.timeout, o.interface, o.jobs, o.verbose, format});
    parser.addPositionalArgument(QStringLiteral("target"), QStringLiteral("A modem's MAC or IP address."),
                                 QStringLiteral("[TARGET…]"));
    if (!Parse(parser, arguments, QStringLiteral("Logs in to each modem and prints its settings.")))
        return 0;
    const QString chosen = CheckedFormat(parser, format, formats);
    JobRequest request;
    request.kind = JobKind::Read;
    const auto run = RunOnTargets(parser, o, request, ParseSelection(parser, o, parser.positionalArguments()));
    QList<FoundModem> read;
    QList<recEthModem> values;
    for (const auto &job : run->jobs)
        if (job->Result().ok) {
            read << job->Request().modem;
            values << job->Result().values;
        }
    Out(ValuesText(chosen, read, values, true));
    return run->ExitStatus();
}

int Write(const QStringList &arguments)
{
    Options o;
    QCommandLineParser parser;
    parser.addOptions({o.set, o.from, o.dryRun, o.all, o.user, o.passwordFile, o.timeout, o.interface, o.jobs, o.verbose});
    parser.addPositionalArgument(QStringLiteral("target"), QStringLiteral("A modem's MAC or IP address."),
                                 QStringLiteral("[TARGET…]"));
    if (!Parse(parser, arguments,
               QStringLiteral("Logs in to each modem, reads its settings, changes the named fields and writes the "
                              "settings back in two acknowledged frames with a commit; the modem restarts.\n"
                              "Fields: %1.\nThe modem's login fields are written with the user name and password "
                              "used for the login, as the window does.\n"
                              "A --from file of [MAC] sections (as read --format ini prints them) gives each modem "
                              "its own values; its modems are the targets.\n"
                              "Ctrl-C or SIGTERM starts no further modem and lets those in the middle of a write "
                              "commit it; a second signal stops at once. Exit status 130 or 143 then.")
                   .arg(FieldList())))
        return 0;
    QList<FieldChange> changes;
    for (const QString &assignment : parser.values(o.set))
        changes << ParseChange(assignment);
    ChangeFile file;
    if (parser.isSet(o.from))
        file = ReadChangeFile(parser.value(o.from));
    JobRequest request;
    request.kind = parser.isSet(o.dryRun) ? JobKind::DryRun : JobKind::Write;
    std::unique_ptr<FleetRun> run;
    if (!file.sections.isEmpty()) {
        // Each section goes to its own modem, and only there.
        if (!changes.isEmpty())
            throw UsageError(QStringLiteral("--set cannot go with a file of [MAC] sections: put the values in the "
                                            "sections, or use tolmar apply for values over a fleet"));
        Selection selection;
        for (const QString &text : parser.positionalArguments()) {
            const Target target = ParseTarget(text);
            if (!target.mac || !file.sections.contains(target.key))
                throw UsageError(QStringLiteral("%1: %2 has no section for it; with a file of [MAC] sections the "
                                                "targets are its modems")
                                     .arg(text, parser.value(o.from)));
            selection.targets << target;
        }
        if (selection.targets.isEmpty())
            for (const QString &mac : file.sections.keys())
                selection.targets << ParseTarget(mac);
        run = RunOnTargets(parser, o, request, selection, [&](const QString &mac) { return file.sections.value(mac); });
    } else {
        request.changes = changes + file.changes;
        if (request.changes.isEmpty())
            throw UsageError(QStringLiteral("nothing to write: give --set field=value or --from FILE"));
        run = RunOnTargets(parser, o, request, ParseSelection(parser, o, parser.positionalArguments()));
    }
    for (const auto &job : run->jobs) {
        if (!job->Result().ok)
            continue;
        const QList<FieldDiff> &diffs = job->Result().diffs;
        Out(job->Request().modem.mac + QLatin1Char(' ') + Outcome(job->Result(), request.kind) +
            (diffs.isEmpty() ? QString() : QStringLiteral(": ") + DiffText(diffs)) + QLatin1Char('\n'));
    }
    return run->ExitStatus();
}

int Apply(const QStringList &arguments)
{
    Options o;
    QCommandLineParser parser;
    const QCommandLineOption all{QStringLiteral("all"),
                                 QStringLiteral("Every modem that answers the search, not only those the profile lists.")};
    parser.addOptions({all, o.jobs, o.dryRun, o.user, o.passwordFile, o.timeout, o.interface, o.verbose});
    parser.addPositionalArgument(QStringLiteral("profile"), QStringLiteral("The profile (JSON)."), QStringLiteral("PROFILE.json"));
    if (!Parse(parser, arguments,
               QStringLiteral("Writes a profile to the modems it lists, --jobs at a time, and prints a summary. The "
                              "profile:\n"
                              "  {\"defaults\": {\"server-ip\": \"10.0.0.5\", \"server-port\": 4001},\n"
                              "   \"modems\": {\"00:1A:2B:3C:4D:5E\": {\"obj\": 17}},\n"
                              "   \"all\": false}\n"
                              "The defaults go to every modem listed under \"modems\", beneath its own values; with "
                              "\"all\": true (or --all) to every modem that answers the search. "
                              "(\"listed-only\", of older profiles, says the opposite of \"all\".)\n"
                              "Fields: %1. Exit status 0 only when every modem succeeded; Ctrl-C or SIGTERM starts no "
                              "further modem and lets those in the middle of a write commit it (130 or 143).")
                   .arg(FieldList())))
        return 0;
    if (parser.positionalArguments().size() != 1)
        throw UsageError(QStringLiteral("apply takes one profile"));
    const Profile profile = ReadProfile(parser.positionalArguments().first());
    const bool everyModem = profile.all || parser.isSet(all);
    if (!everyModem && profile.perModem.isEmpty())
        throw UsageError(QStringLiteral("%1 lists no modem: list them under \"modems\", or say \"all\": true (or "
                                        "--all) for every modem that answers")
                             .arg(parser.positionalArguments().first()));
    JobRequest request;
    request.kind = parser.isSet(o.dryRun) ? JobKind::DryRun : JobKind::Write;
    Selection selection{{}, everyModem};
    if (!everyModem)
        for (const QString &mac : profile.perModem.keys())
            selection.targets << ParseTarget(mac);

    FleetRun run;
    const int parallel = Jobs(parser, o);
    TimeoutMs(parser, o);
    TakeCredentials(parser, o, request);
    run.console = MakeConsole(parser, o);
    run.WatchSignals();
    // A listed modem that does not answer is reported in the summary, not refused as bad input.
    run.hub.Open();
    Discover(run.hub, parser.value(o.interface), TimeoutMs(parser, o), everyModem ? std::function<bool()>() : [&] {
        return std::all_of(selection.targets.begin(), selection.targets.end(),
                           [&](const Target &t) { return !Matches(run.hub, t).isEmpty(); });
    }, run.interruption.get());
    QList<FoundModem> modems;
    QSet<QString> found;
    for (const FoundModem &modem : run.hub.Found()) {
        found.insert(modem.mac);
        if (everyModem || profile.perModem.contains(modem.mac))
            modems << modem;
    }
    run.Run(modems, [&](const FoundModem &modem) {
        JobRequest r = request;
        r.changes = profile.ChangesFor(modem.mac);
        return r;
    }, parallel);

    QList<QStringList> rows;
    int failed = 0;
    int interrupted = 0;
    for (const auto &job : run.jobs) {
        const JobResult &result = job->Result();
        failed += !result.ok && !result.interrupted ? 1 : 0;
        interrupted += result.interrupted ? 1 : 0;
        rows << QStringList{job->Request().modem.mac, job->Request().modem.ip, Outcome(result, request.kind),
                            result.started ? QString::number(result.elapsedMs / 1000.0, 'f', 1) : QString(),
                            result.ok ? DiffText(result.diffs) : result.error};
    }
    for (const QString &mac : profile.perModem.keys()) {
        if (found.contains(mac))
            continue;
        if (run.Interrupted()) { // the signal may have cut the search short
            rows << QStringList{mac, QString(), QStringLiteral("NOT STARTED"), QString(),
                                QStringLiteral("not started: the run was interrupted")};
            ++interrupted;
            continue;
        }
        Console::Error(QStringLiteral("%1: not found by the search").arg(mac));
        rows << QStringList{mac, QString(), QStringLiteral("FAILED"), QString(), QStringLiteral("not found by the search")};
        ++failed;
    }
    Out(TableText({QStringLiteral("mac"), QStringLiteral("ip"), QStringLiteral("result"), QStringLiteral("seconds"),
                   QStringLiteral("detail")},
                  rows));
    QString totals = QStringLiteral("%1 modems, %2 succeeded, %3 failed")
                         .arg(rows.size())
                         .arg(rows.size() - failed - interrupted)
                         .arg(failed);
    if (run.Interrupted())
        totals += QStringLiteral(", %1 interrupted by %2").arg(interrupted).arg(run.interruption->SignalName());
    Out(totals + QLatin1Char('\n'));
    if (run.Interrupted())
        return run.ExitStatus();
    return failed == 0 && !rows.isEmpty() ? 0 : kExitFailed;
}

int Firmware(const QStringList &arguments)
{
    Options o;
    QCommandLineParser parser;
    parser.addOptions({o.all, o.jobs, o.user, o.passwordFile, o.timeout, o.interface, o.verbose});
    parser.addPositionalArgument(QStringLiteral("target"), QStringLiteral("A modem's MAC or IP address."),
                                 QStringLiteral("[TARGET…]"));
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("The firmware file."), QStringLiteral("FILE"));
    if (!Parse(parser, arguments,
               QStringLiteral("Logs in to each modem, sends the boot request and, when the modem answers REBOOT, "
                              "uploads the file with atftp in binary mode, as the window does.\n"
                              "Ctrl-C or SIGTERM starts no further modem and lets those past their boot request "
                              "finish the upload; a second signal stops at once. Exit status 130 or 143 then.")))
        return 0;
    QStringList targets = parser.positionalArguments();
    if (targets.isEmpty())
        throw UsageError(QStringLiteral("no firmware file"));
    JobRequest request;
    request.kind = JobKind::Firmware;
    request.firmwarePath = QFileInfo(targets.takeLast()).absoluteFilePath();
    if (!QFileInfo(request.firmwarePath).isFile())
        throw UsageError(QStringLiteral("firmware file %1 not found").arg(request.firmwarePath));
    const auto run = RunOnTargets(parser, o, request, ParseSelection(parser, o, targets));
    for (const auto &job : run->jobs)
        if (job->Result().ok)
            Out(job->Request().modem.mac + QStringLiteral(" updated\n"));
    return run->ExitStatus();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tolmar"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0"));
    const QStringList arguments = QCoreApplication::arguments();
    const QString command = arguments.value(1);
    if (command.isEmpty() || command == QLatin1String("--help") || command == QLatin1String("-h") ||
        command == QLatin1String("help")) {
        Out(QString::fromUtf8(kGeneralHelp));
        return command.isEmpty() ? kExitUsage : 0;
    }
    // The command's parser sees the program and the command as its first argument.
    const QStringList rest = QStringList{arguments[0] + QLatin1Char(' ') + command} + arguments.mid(2);
    try {
        for (const QString &argument : rest)
            if (argument == QLatin1String("--password") || argument.startsWith(QLatin1String("--password=")))
                throw UsageError(QStringLiteral("the password is never taken from the command line: use "
                                                "--password-file FILE or the environment variable TOLMAR_PASSWORD"));
        if (command == QLatin1String("discover"))
            return Discover(rest);
        if (command == QLatin1String("read"))
            return Read(rest);
        if (command == QLatin1String("write"))
            return Write(rest);
        if (command == QLatin1String("apply"))
            return Apply(rest);
        if (command == QLatin1String("firmware"))
            return Firmware(rest);
        throw UsageError(QStringLiteral("unknown command '%1' (tolmar --help lists them)").arg(command));
    } catch (const UsageError &error) {
        Console::Error(error.message());
        return kExitUsage;
    }
}
