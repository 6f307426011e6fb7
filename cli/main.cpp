// tolmar: the command-line companion of the configurator, for many modems at once.
#include "Engine.h"
#include "Output.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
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
        Out(parser.helpText());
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

QString PromptPassword()
{
    QFile tty(QStringLiteral("/dev/tty"));
    if (!::isatty(STDIN_FILENO) || !tty.open(QIODevice::ReadWrite))
        throw UsageError(QStringLiteral("no password: use --password-file FILE or the environment variable TOLMAR_PASSWORD"));
    tty.write("Password: ");
    tty.flush();
    termios saved{};
    ::tcgetattr(tty.handle(), &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    ::tcsetattr(tty.handle(), TCSAFLUSH, &quiet);
    const QByteArray line = tty.readLine();
    ::tcsetattr(tty.handle(), TCSAFLUSH, &saved);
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

// The modems named, found by one search that ends as soon as all have answered.
QList<Target> ParseTargets(const QCommandLineParser &parser, const Options &o)
{
    const QStringList texts = parser.positionalArguments();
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
            throw UsageError(QStringLiteral("%1: %2 modems answer with this address; name them by IP address")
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
    console.progress = console.verbose || ::isatty(STDERR_FILENO);
    return console;
}

// One job per modem named on the command line (or found with --all), at most --jobs at a time.
// Everything the operator gave is checked before the search; failures are told on stderr.
struct FleetRun {
    UdpHub hub;
    Console console;
    QList<std::shared_ptr<ModemJob>> jobs;
};

std::unique_ptr<FleetRun> RunOnTargets(const QCommandLineParser &parser, const Options &o, JobRequest request)
{
    auto run = std::make_unique<FleetRun>();
    request.user = parser.value(o.user);
    const int parallel = Jobs(parser, o);
    const QList<Target> targets = ParseTargets(parser, o);
    request.password = Password(parser, o);
    CheckCredentials(request.user, request.password);
    run->console = MakeConsole(parser, o);
    QList<ModemJob *> jobs;
    for (const FoundModem &modem : FindTargets(run->hub, parser, o, targets)) {
        request.modem = modem;
        run->jobs << std::make_shared<ModemJob>(run->hub, run->console, request);
        jobs << run->jobs.last().get();
    }
    RunJobs(jobs, parallel);
    for (const auto &job : run->jobs)
        if (!job->Result().ok)
            Console::Error(QStringLiteral("%1 (%2): %3").arg(job->Request().modem.mac, job->Request().modem.ip,
                                                             job->Result().error));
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
    const auto run = RunOnTargets(parser, o, request);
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

QList<FieldChange> ChangesFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray content = file.readAll();
    QList<FieldChange> changes;
    if (content.trimmed().startsWith('{')) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(content, &error);
        if (!document.isObject())
            throw UsageError(QStringLiteral("%1: not a JSON object of fields (%2)").arg(path, error.errorString()));
        const QJsonObject object = document.object();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key() == QLatin1String("mac"))
                continue; // as read prints it; the MAC address is not a setting
            const QJsonValue value = it.value();
            QString text;
            if (value.isString())
                text = value.toString();
            else if (value.isBool())
                text = value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            else if (value.isDouble())
                text = QString::number(value.toDouble(), 'f', 0);
            else
                throw UsageError(QStringLiteral("%1: the value of '%2' is not a text, number or true/false").arg(path, it.key()));
            changes << CheckedChange(it.key(), text);
        }
        return changes;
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
    const auto run = RunOnTargets(parser, o, request);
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
    // The name of the command stands in for the program's in the command's own help.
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
        throw UsageError(QStringLiteral("unknown command '%1' (tolmar --help lists them)").arg(command));
    } catch (const UsageError &error) {
        Console::Error(error.message());
        return kExitUsage;
    }
}
