// tolmar: the command-line companion of the configurator, for many modems at once.
#include "Engine.h"
#include "Output.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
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

struct Target {
    QString text;
    bool mac = false;
    QString key; // "00:1A:2B:3C:4D:5E" or "10.0.0.5"
};

Target ParseTarget(const QString &text)
{
    static const QRegularExpression mac(QStringLiteral("^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$"));
    if (mac.match(text).hasMatch())
        return {text, true, QString(text).replace(QLatin1Char('-'), QLatin1Char(':')).toUpper()};
    const QStringList parts = text.split(QLatin1Char('.'));
    bool dotted = parts.size() == 4;
    for (const QString &part : parts) {
        bool ok = false;
        dotted = dotted && !part.isEmpty() && part.size() <= 3 && part.toUInt(&ok) <= 255 && ok;
    }
    if (!dotted)
        throw UsageError(QStringLiteral("'%1' is neither a MAC address nor an IPv4 address").arg(text));
    QStringList numbers;
    for (const QString &part : parts)
        numbers << QString::number(part.toUInt());
    return {text, false, numbers.join(QLatin1Char('.'))};
}

QList<const FoundModem *> Matches(const UdpHub &hub, const Target &target)
{
    QList<const FoundModem *> found;
    for (const FoundModem &modem : hub.Found())
        if ((target.mac ? modem.mac : modem.ip) == target.key)
            found << &modem;
    return found;
}

// The targets as given, checked before anything is sent.
QList<Target> ParseTargets(const QCommandLineParser &parser, const Options &o, const QStringList &texts)
{
    const bool all = parser.isSet(o.all);
    if (all == !texts.isEmpty())
        throw UsageError(all ? QStringLiteral("give either targets or --all, not both")
                             : QStringLiteral("no target: give MAC or IP addresses, or --all"));
    QList<Target> targets;
    for (const QString &text : texts)
        targets << ParseTarget(text);
    TimeoutMs(parser, o);
    return targets;
}

// The modems named, found by one search that ends as soon as all have answered (or every modem that
// answers within the timeout, with --all).
QList<FoundModem> FindTargets(UdpHub &hub, const QCommandLineParser &parser, const Options &o,
                              const QList<Target> &targets)
{
    const bool all = parser.isSet(o.all);
    const int timeoutMs = TimeoutMs(parser, o);
    hub.Open();
    Discover(hub, parser.value(o.interface), timeoutMs, [&] {
        return !all && std::all_of(targets.begin(), targets.end(), [&](const Target &t) { return !Matches(hub, t).isEmpty(); });
    });
    if (all) {
        if (hub.Found().isEmpty())
            throw UsageError(QStringLiteral("no modem answered the search"));
        return hub.Found();
    }
    QList<FoundModem> modems;
    QSet<QByteArray> taken;
    for (const Target &target : targets) {
        const QList<const FoundModem *> found = Matches(hub, target);
        if (found.isEmpty())
            throw UsageError(QStringLiteral("%1: not found by the search").arg(target.text));
        if (found.size() > 1)
            throw UsageError(QStringLiteral("%1: %2 different modems answer with this address")
                                 .arg(target.text)
                                 .arg(found.size()));
        if (!taken.contains(found.first()->identity))
            modems << *found.first();
        taken.insert(found.first()->identity);
    }
    return modems;
}

Console MakeConsole(const QCommandLineParser &parser, const Options &o)
{
    Console console;
    console.verbose = parser.isSet(o.verbose);
    console.terminal = ::isatty(STDERR_FILENO);
    return console;
}

// One job per modem named on the command line (or found with --all), at most --jobs at a time.
// Everything the operator gave is checked before the search; failures are told on stderr.
struct FleetRun {
    UdpHub hub;
    Console console;
    QList<std::shared_ptr<ModemJob>> jobs;

    void Run(const QList<FoundModem> &modems, const std::function<JobRequest(const FoundModem &)> &requestFor,
             int parallel);
};

// The user name and password for the login, checked.
void TakeCredentials(const QCommandLineParser &parser, const Options &o, JobRequest &request)
{
    request.user = parser.value(o.user);
    request.password = Password(parser, o);
    CheckCredentials(request.user, request.password);
}

void FleetRun::Run(const QList<FoundModem> &modems, const std::function<JobRequest(const FoundModem &)> &requestFor,
                   int parallel)
{
    QList<ModemJob *> started;
    for (const FoundModem &modem : modems) {
        JobRequest request = requestFor(modem);
        request.modem = modem;
        jobs << std::make_shared<ModemJob>(hub, console, request);
        started << jobs.last().get();
    }
    QStringList names;
    for (const FoundModem &modem : modems)
        names << modem.mac;
    console.Begin(names);
    RunJobs(started, parallel);
    console.End();
    for (const auto &job : jobs)
        if (!job->Result().ok)
            Console::Error(QStringLiteral("%1 (%2): %3").arg(job->Request().modem.mac, job->Request().modem.ip,
                                                             job->Result().error));
}

std::unique_ptr<FleetRun> RunOnTargets(const QCommandLineParser &parser, const Options &o, JobRequest request,
                                       const QStringList &targetTexts)
{
    auto run = std::make_unique<FleetRun>();
    const int parallel = Jobs(parser, o);
    const QList<Target> targets = ParseTargets(parser, o, targetTexts);
    TakeCredentials(parser, o, request);
    run->console = MakeConsole(parser, o);
    run->Run(FindTargets(run->hub, parser, o, targets), [&](const FoundModem &) { return request; }, parallel);
    return run;
}

int Failures(const QList<std::shared_ptr<ModemJob>> &jobs)
{
    return static_cast<int>(std::count_if(jobs.begin(), jobs.end(), [](const auto &job) { return !job->Result().ok; }));
}

int Discover(const QStringList &arguments)
{
    Options o;
    QCommandLineParser parser;
    const QStringList formats{QStringLiteral("table"), QStringLiteral("json"), QStringLiteral("csv")};
    const QCommandLineOption format = FormatOption(formats);
    parser.addOptions({o.timeout, o.interface, format});
    if (!Parse(parser, arguments, QStringLiteral("Lists every modem that answers the search: one \"FIND\" broadcast, "
                                                 "then the answers until the timeout.")))
        return 0;
    if (!parser.positionalArguments().isEmpty())
        throw UsageError(QStringLiteral("discover takes no arguments"));
    const QString chosen = CheckedFormat(parser, format, formats);
    const int timeoutMs = TimeoutMs(parser, o);
    UdpHub hub;
    hub.Open();
    Discover(hub, parser.value(o.interface), timeoutMs, {});
    QList<recEthModem> values;
    for (const FoundModem &modem : hub.Found())
        values << modem.values;
    Out(ValuesText(chosen, hub.Found(), values, false));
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
    const auto run = RunOnTargets(parser, o, request, parser.positionalArguments());
    const auto &jobs = run->jobs;
    QList<FoundModem> read;
    QList<recEthModem> values;
    for (const auto &job : jobs)
        if (job->Result().ok) {
            read << job->Request().modem;
            values << job->Result().values;
        }
    Out(ValuesText(chosen, read, values, true));
    return Failures(jobs) ? kExitFailed : 0;
}

// One value of a JSON object of fields as the text a --set would give.
FieldChange JsonChange(const QString &where, const QString &name, const QJsonValue &value)
{
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isBool())
        text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    else if (value.isDouble() && value.toDouble() >= 0 && value.toDouble() == std::floor(value.toDouble()))
        text = QString::number(value.toDouble(), 'f', 0);
    else
        throw UsageError(QStringLiteral("%1: the value of '%2' is not a text, a whole number or true/false").arg(where, name));
    try {
        return CheckedChange(name, text);
    } catch (const UsageError &error) {
        throw UsageError(QStringLiteral("%1: %2").arg(where, error.message()));
    }
}

QList<FieldChange> JsonChanges(const QString &where, const QJsonValue &value)
{
    if (!value.isObject())
        throw UsageError(QStringLiteral("%1: not an object of fields").arg(where));
    QList<FieldChange> changes;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() != QLatin1String("mac")) // as read prints it; the MAC address is not a setting
            changes << JsonChange(where, it.key(), it.value());
    return changes;
}

QJsonDocument JsonFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        throw UsageError(QStringLiteral("%1: not valid JSON at byte %2: %3").arg(path).arg(error.offset).arg(error.errorString()));
    return document;
}

QList<FieldChange> ChangesFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray content = file.readAll();
    QList<FieldChange> changes;
    if (content.trimmed().startsWith('{') || content.trimmed().startsWith('[')) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(content, &error);
        if (error.error != QJsonParseError::NoError)
            throw UsageError(QStringLiteral("%1: not valid JSON at byte %2: %3").arg(path).arg(error.offset).arg(error.errorString()));
        return JsonChanges(path, document.isObject() ? QJsonValue(document.object()) : QJsonValue());
    }
    for (const QString &raw : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1String("mac=")))
            continue;
        changes << ParseChange(line);
    }
    return changes;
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
                              "used for the login, as the window does.")
                   .arg(FieldList())))
        return 0;
    QList<FieldChange> changes;
    for (const QString &assignment : parser.values(o.set))
        changes << ParseChange(assignment);
    if (parser.isSet(o.from))
        changes += ChangesFromFile(parser.value(o.from));
    if (changes.isEmpty())
        throw UsageError(QStringLiteral("nothing to write: give --set field=value or --from FILE"));
    JobRequest request;
    request.kind = parser.isSet(o.dryRun) ? JobKind::DryRun : JobKind::Write;
    request.changes = changes;
    const auto run = RunOnTargets(parser, o, request, parser.positionalArguments());
    const auto &jobs = run->jobs;
    for (const auto &job : jobs) {
        if (!job->Result().ok)
            continue;
        const QList<FieldDiff> &diffs = job->Result().diffs;
        const QString outcome = request.kind == JobKind::DryRun ? QStringLiteral("would change")
                                : diffs.isEmpty()               ? QStringLiteral("unchanged")
                                                                : QStringLiteral("written");
        Out(job->Request().modem.mac + QLatin1Char(' ') + outcome +
            (diffs.isEmpty() ? QString() : QStringLiteral(": ") + DiffText(diffs)) + QLatin1Char('\n'));
    }
    return Failures(jobs) ? kExitFailed : 0;
}

// A profile: "defaults" for every modem, "modems" with changes per MAC address over them, and
// "listed-only" to leave out the modems the profile does not list.
struct Profile {
    QList<FieldChange> defaults;
    QMap<QString, QList<FieldChange>> perModem; // by MAC as MacListText writes it
    bool listedOnly = false;

    QList<FieldChange> ChangesFor(const QString &mac) const
    {
        QList<FieldChange> changes = defaults;
        for (const FieldChange &change : perModem.value(mac)) {
            changes.removeIf([&](const FieldChange &c) { return c.field == change.field; });
            changes << change;
        }
        return changes;
    }
};

Profile ReadProfile(const QString &path)
{
    const QJsonDocument document = JsonFile(path);
    if (!document.isObject())
        throw UsageError(QStringLiteral("%1: a profile is a JSON object with \"defaults\" and \"modems\"").arg(path));
    const QJsonObject root = document.object();
    Profile profile;
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() == QLatin1String("defaults")) {
            profile.defaults = JsonChanges(path + QStringLiteral(": defaults"), it.value());
        } else if (it.key() == QLatin1String("listed-only")) {
            if (!it.value().isBool())
                throw UsageError(QStringLiteral("%1: \"listed-only\" is true or false").arg(path));
            profile.listedOnly = it.value().toBool();
        } else if (it.key() == QLatin1String("modems")) {
            if (!it.value().isObject())
                throw UsageError(QStringLiteral("%1: \"modems\" is an object of MAC addresses").arg(path));
            const QJsonObject modems = it.value().toObject();
            for (auto m = modems.begin(); m != modems.end(); ++m) {
                const Target target = ParseTarget(m.key());
                if (!target.mac)
                    throw UsageError(QStringLiteral("%1: modems: '%2' is not a MAC address").arg(path, m.key()));
                profile.perModem.insert(target.key, JsonChanges(path + QStringLiteral(": ") + m.key(), m.value()));
            }
        } else {
            throw UsageError(QStringLiteral("%1: unknown key '%2' (defaults, modems, listed-only)").arg(path, it.key()));
        }
    }
    if (profile.defaults.isEmpty() && profile.perModem.isEmpty())
        throw UsageError(QStringLiteral("%1: the profile changes nothing").arg(path));
    return profile;
}

int Apply(const QStringList &arguments)
{
    Options o;
    QCommandLineParser parser;
    parser.addOptions({o.jobs, o.dryRun, o.user, o.passwordFile, o.timeout, o.interface, o.verbose});
    parser.addPositionalArgument(QStringLiteral("profile"), QStringLiteral("The profile (JSON)."), QStringLiteral("PROFILE.json"));
    if (!Parse(parser, arguments,
               QStringLiteral("Writes a profile to every modem that answers the search, --jobs at a time, and prints "
                              "a summary. The profile:\n"
                              "  {\"defaults\": {\"server-ip\": \"10.0.0.5\", \"server-port\": 4001},\n"
                              "   \"modems\": {\"00:1A:2B:3C:4D:5E\": {\"obj\": 17}},\n"
                              "   \"listed-only\": false}\n"
                              "Fields: %1. Exit status 0 only when every modem succeeded.")
                   .arg(FieldList())))
        return 0;
    if (parser.positionalArguments().size() != 1)
        throw UsageError(QStringLiteral("apply takes one profile"));
    const Profile profile = ReadProfile(parser.positionalArguments().first());
    const int parallel = Jobs(parser, o);
    const int timeoutMs = TimeoutMs(parser, o);
    JobRequest request;
    request.kind = parser.isSet(o.dryRun) ? JobKind::DryRun : JobKind::Write;
    TakeCredentials(parser, o, request);

    FleetRun run;
    run.console = MakeConsole(parser, o);
    run.hub.Open();
    const auto listedFound = [&] {
        for (const QString &mac : profile.perModem.keys())
            if (std::none_of(run.hub.Found().begin(), run.hub.Found().end(), [&](const FoundModem &m) { return m.mac == mac; }))
                return false;
        return true;
    };
    Discover(run.hub, parser.value(o.interface), timeoutMs, [&] { return profile.listedOnly && listedFound(); });
    QList<FoundModem> modems;
    QStringList found;
    for (const FoundModem &modem : run.hub.Found()) {
        found << modem.mac;
        if (!profile.listedOnly || profile.perModem.contains(modem.mac))
            modems << modem;
    }
    run.Run(modems, [&](const FoundModem &modem) {
        JobRequest r = request;
        r.changes = profile.ChangesFor(modem.mac);
        return r;
    }, parallel);

    QList<QStringList> rows;
    int failures = 0;
    for (const auto &job : run.jobs) {
        const JobResult &result = job->Result();
        const QString outcome = !result.ok                          ? QStringLiteral("FAILED")
                                : request.kind == JobKind::DryRun   ? QStringLiteral("would change")
                                : result.diffs.isEmpty()            ? QStringLiteral("unchanged")
                                                                    : QStringLiteral("written");
        failures += result.ok ? 0 : 1;
        rows << QStringList{job->Request().modem.mac, job->Request().modem.ip, outcome,
                            QString::number(result.elapsedMs / 1000.0, 'f', 1),
                            result.ok ? DiffText(result.diffs) : result.error};
    }
    for (const QString &mac : profile.perModem.keys())
        if (!found.contains(mac)) {
            Console::Error(QStringLiteral("%1: not found by the search").arg(mac));
            rows << QStringList{mac, QString(), QStringLiteral("FAILED"), QString(), QStringLiteral("not found by the search")};
            ++failures;
        }
    Out(TableText({QStringLiteral("mac"), QStringLiteral("ip"), QStringLiteral("result"), QStringLiteral("seconds"),
                   QStringLiteral("detail")},
                  rows));
    Out(QStringLiteral("%1 modems, %2 succeeded, %3 failed\n").arg(rows.size()).arg(rows.size() - failures).arg(failures));
    return failures == 0 && !rows.isEmpty() ? 0 : kExitFailed;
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
                              "uploads the file with atftp in binary mode, as the window does.")))
        return 0;
    QStringList targets = parser.positionalArguments();
    if (targets.isEmpty())
        throw UsageError(QStringLiteral("no firmware file"));
    JobRequest request;
    request.kind = JobKind::Firmware;
    request.firmwarePath = QFileInfo(targets.takeLast()).absoluteFilePath();
    if (!QFileInfo(request.firmwarePath).isFile())
        throw UsageError(QStringLiteral("firmware file %1 not found").arg(request.firmwarePath));
    const auto run = RunOnTargets(parser, o, request, targets);
    for (const auto &job : run->jobs)
        if (job->Result().ok)
            Out(job->Request().modem.mac + QStringLiteral(" updated\n"));
    return Failures(run->jobs) ? kExitFailed : 0;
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
