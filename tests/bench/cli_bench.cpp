// Figures of the command-line tool (scripts/bench-cli.sh prints them): `tolmar apply` on one
// simulated modem and on 50 at once in the same run, beside the window's cycle; `tolmar discover`
// with 500 simulated modems answering one search at once; then at scale, `tolmar apply` on 1,000
// simulated modems against one in the same run and `tolmar discover` run as an ordinary user with
// the 1,000 answering; the tool's peak resident memory throughout.
// The modems live in namespaces of this process's test network (the 50 on the same bridge, in
// namespaces this bench adds and removes; the 1,000 at addresses of 10.231.4.0/22, 200 to a
// simulated modem process and its namespace), so nothing leaves the machine. Needs root.
//   cli_bench [window cycle in seconds, as scripts/bench.sh measures it, or 0] [scale: only the 1,000]
#include "BenchNetwork.h"
#include "CliRuns.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

using namespace CliRuns;

namespace {

constexpr int kFleet = 50;
constexpr int kCrowd = 500;
constexpr int kThousand = 1000;
constexpr int kThousandGoalKb = 64 * 1024;

// The 1,000: 10.231.4.2 upwards, with the tool at 10.231.4.1 of the same /22.
QString ThousandAddress(int k)
{
    const int host = 4 * 256 + 2 + k;
    return QStringLiteral("10.231.%1.%2").arg(host / 256).arg(host % 256);
}
QString ThousandMac(int k)
{
    return QStringLiteral("02:00:00:01:%1:%2").arg(k / 256, 2, 16, QLatin1Char('0')).arg(k % 256, 2, 16, QLatin1Char('0')).toUpper();
}

QString FleetAddress(int i) { return QStringLiteral("10.231.0.%1").arg(100 + i); }
QString FleetMac(int i) { return QStringLiteral("02:00:00:00:10:%1").arg(i, 2, 16, QLatin1Char('0')).toUpper(); }

// A host namespace on the test network's bridge, as the test network makes its own.
bool AddFleetHost(int i)
{
    return AddBridgeHost(QStringLiteral("f%1").arg(i), QStringLiteral("v-f%1").arg(i), {FleetAddress(i) + "/24"});
}

// A simulated modem in a namespace; waits until it listens.
std::unique_ptr<QProcess> StartModem(const QString &ns, const QStringList &arguments, const QString &ready)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(QStringLiteral("ip"), QStringList{"netns", "exec", ns, SIMMODEM_PATH} + arguments +
                                             QStringList{"--ready", ready});
    return process;
}

bool WaitForFiles(const QStringList &files, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (std::all_of(files.begin(), files.end(), [](const QString &f) { return QFile::exists(f); }))
            return true;
        QThread::msleep(20);
    }
    return false;
}

QString Profile(const QTemporaryDir &dir, const QString &name, int first, int count, int obj)
{
    QJsonObject modems;
    for (int i = first; i < first + count; ++i)
        modems.insert(FleetMac(i), QJsonObject{{QStringLiteral("obj"), obj + i}});
    const QJsonObject profile{{QStringLiteral("defaults"), QJsonObject{{QStringLiteral("server-ip"), QStringLiteral("10.231.0.200")}}},
                              {QStringLiteral("modems"), modems},
                              {QStringLiteral("listed-only"), true}};
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(profile).toJson());
    return file.fileName();
}

int Bench(double windowCycleSeconds)
{
    QTemporaryDir dir;
    std::printf("Starting %d simulated modems in namespaces of their own ...\n", kFleet + 1);
    std::fflush(stdout);
    std::vector<std::unique_ptr<QProcess>> modems;
    QStringList ready;
    // Modem 0 is the one of the single run; 1..50 the fleet.
    for (int i = 0; i <= kFleet; ++i) {
        if (!AddFleetHost(i)) {
            std::fprintf(stderr, "cannot add the fleet's namespace %d\n", i);
            return 1;
        }
        ready << dir.filePath(QStringLiteral("ready%1").arg(i));
        modems.push_back(StartModem(Namespace(QStringLiteral("f%1").arg(i)),
                                    {"--ip", FleetAddress(i), "--mac", FleetMac(i)}, ready.last()));
    }
    if (!WaitForFiles(ready, 30000)) {
        std::fprintf(stderr, "the simulated modems did not start\n");
        return 1;
    }

    const ToolRun one = Tolmar({"apply", Profile(dir, "one.json", 0, 1, 1000)});
    const ToolRun fleet = Tolmar({"apply", Profile(dir, "fleet.json", 1, kFleet, 2000), "--jobs", QString::number(kFleet)});
    const ToolRun oneAgain = Tolmar({"apply", Profile(dir, "again.json", 0, 1, 3000)});
    // The same fleet written again without the write journal, against the journaled run.
    const ToolRun bare =
        Tolmar({"apply", Profile(dir, "bare.json", 1, kFleet, 4000), "--jobs", QString::number(kFleet), "--no-journal"});
    int status = 0;
    for (const ToolRun *run : {&one, &fleet, &oneAgain, &bare})
        if (run->exitCode != 0) {
            std::fprintf(stderr, "apply failed (%d):\n%s\n", run->exitCode, run->out.constData());
            status = 1;
        }
    const double single = (one.ms + oneAgain.ms) / 2000.0;
    const double fifty = fleet.ms / 1000.0;
    std::printf("\napply (search until the listed modems answered, login, read, two frames, commit):\n");
    std::printf("  1 modem:   %.2f s and %.2f s (mean %.2f s)\n", one.ms / 1000.0, oneAgain.ms / 1000.0, single);
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("  %d modems: %.2f s = %.2f x one modem (goal under 1.5 x: %s)\n", kFleet, fifty, fifty / single,
                verdict(fifty < 1.5 * single));
    if (windowCycleSeconds > 0)
        std::printf("  the window for %d modems: %d x %.2f s = %.0f s; the tool needs %.2f %% of it (goal under 1 %%: %s)\n",
                    kFleet, kFleet, windowCycleSeconds, kFleet * windowCycleSeconds,
                    100.0 * fifty / (kFleet * windowCycleSeconds), verdict(fifty < 0.01 * kFleet * windowCycleSeconds));
    std::printf("  peak resident memory of tolmar: %ld kB with 1 modem, %ld kB with %d\n", one.peakKb, fleet.peakKb, kFleet);
    std::printf("  %d modems with the journal %.2f s, without it %.2f s = %.2f x (goal at most 1.1 x: %s)\n", kFleet,
                fifty, bare.ms / 1000.0, fleet.ms / double(bare.ms), verdict(fleet.ms <= 1.1 * bare.ms));

    for (auto &modem : modems)
        modem->kill();
    for (auto &modem : modems)
        modem->waitForFinished(5000);
    modems.clear();
    for (int i = 0; i <= kFleet; ++i)
        Ip({"netns", "del", Namespace(QStringLiteral("f%1").arg(i))});

    // 500 answers to one search, from one simulated modem with counted-up addresses.
    const QString crowdReady = dir.filePath(QStringLiteral("crowd"));
    auto crowd = StartModem(TestNetwork::ModemNamespace(1),
                            {"--ip", TestNetwork::ModemAddress(1), "--count", QString::number(kCrowd)}, crowdReady);
    if (!WaitForFiles({crowdReady}, 10000)) {
        std::fprintf(stderr, "the crowd modem did not start\n");
        return 1;
    }
    const ToolRun discover = Tolmar({"discover", "--format", "csv", "--timeout", "3"});
    const int listed = discover.out.count('\n') - 1;
    std::printf("\ndiscover with %d simulated modems answering at once: %d listed (exit %d), %.2f s, peak %ld kB\n",
                kCrowd, listed, discover.exitCode, discover.ms / 1000.0, discover.peakKb);
    crowd->kill();
    crowd->waitForFinished(5000);
    return listed == kCrowd ? status : 1;
}

// The object number a modem's memory holds (addresses 168 and 169, low byte first), or -1.
int ObjInMemory(const QString &path)
{
    QFile file(path);
    const QByteArray memory = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    return memory.size() == 152 ? static_cast<quint8>(memory[143]) | static_cast<quint8>(memory[144]) << 8 : -1;
}

// A UDP counter of a network namespace (this process's, or the one named): RcvbufErrors, the
// datagrams dropped because a socket's receive buffer was full, SndbufErrors, those not sent for a
// full send buffer.
long UdpCounter(const char *name, const QString &ns = {})
{
    QProcess cat;
    cat.start(QStringLiteral("ip"), {"netns", "exec", ns.isEmpty() ? Namespace(QStringLiteral("tool")) : ns, "cat",
                                     "/proc/self/net/snmp"});
    if (!cat.waitForFinished(10000))
        return -1;
    const QList<QByteArray> lines = cat.readAllStandardOutput().split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith("Udp: ") && lines[i + 1].startsWith("Udp: ")) {
            const QList<QByteArray> names = lines[i].simplified().split(' '), values = lines[i + 1].simplified().split(' ');
            const qsizetype at = names.indexOf(name);
            return at > 0 && at < values.size() ? values[at].toLong() : -1;
        }
    return -1;
}

QString ObjProfile(const QTemporaryDir &dir, const QString &name, const QStringList &macs, int obj)
{
    QJsonObject modems;
    for (qsizetype i = 0; i < macs.size(); ++i)
        modems.insert(macs[i], QJsonObject{{QStringLiteral("obj"), obj + static_cast<int>(i)}});
    QFile file(dir.filePath(name));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("modems"), modems}, {QStringLiteral("all"), false}}).toJson());
    return file.fileName();
}

// The hosts of the 1,000: each simulated modem process answers for kPerHost of them from a
// namespace of its own, as a socket's receive buffer holds only so many requests arriving at once.
constexpr int kPerHost = 200;
constexpr int kHosts = kThousand / kPerHost;
QString ThousandHost(int h) { return Namespace(QStringLiteral("k%1").arg(h)); }

int Thousand()
{
    QTemporaryDir dir;
    std::printf("\nStarting %d simulated modems: %d processes of --count %d, each in a namespace of its own; "
                "and one modem apart ...\n", kThousand, kHosts, kPerHost);
    std::fflush(stdout);
    if (!Ip({"-n", Namespace(QStringLiteral("tool")), "addr", "add", "10.231.4.1/22", "dev", "eth0"}))
        return 1;
    std::vector<std::unique_ptr<QProcess>> hosts;
    QStringList ready, memories;
    for (int h = 0; h < kHosts; ++h) {
        // An address on the tool's /24 for the answers, then its share of the 1,000.
        QFile batch(dir.filePath(QStringLiteral("addresses%1").arg(h)));
        batch.open(QIODevice::WriteOnly);
        for (int k = h * kPerHost; k < (h + 1) * kPerHost; ++k)
            batch.write(QStringLiteral("addr add %1/22 dev eth0\n").arg(ThousandAddress(k)).toLatin1());
        batch.close();
        if (!AddBridgeHost(QStringLiteral("k%1").arg(h), QStringLiteral("v-k%1").arg(h),
                           {QStringLiteral("10.231.0.%1/24").arg(30 + h)}) ||
            !Ip({"-n", ThousandHost(h), "-batch", batch.fileName()})) {
            std::fprintf(stderr, "cannot give the 1,000 modems their addresses\n");
            return 1;
        }
        memories << dir.filePath(QStringLiteral("memory%1").arg(h));
        ready << dir.filePath(QStringLiteral("ready-k%1").arg(h));
        hosts.push_back(StartModem(ThousandHost(h),
                                   {"--ip", ThousandAddress(h * kPerHost), "--mac", ThousandMac(h * kPerHost), "--mask",
                                    "255.255.252.0", "--count", QString::number(kPerHost), "--memory", memories.last()},
                                   ready.last()));
    }
    const QString singleMac = QStringLiteral("02:00:00:02:00:00");
    const QString singleMemory = dir.filePath(QStringLiteral("memory-single"));
    auto single = StartModem(TestNetwork::ModemNamespace(2),
                             {"--ip", TestNetwork::ModemAddress(2), "--mac", singleMac, "--memory", singleMemory},
                             dir.filePath(QStringLiteral("ready-single")));
    ready << dir.filePath(QStringLiteral("ready-single"));
    if (!WaitForFiles(ready, 30000)) {
        std::fprintf(stderr, "the simulated modems did not start\n");
        return 1;
    }

    QStringList macs;
    for (int k = 0; k < kThousand; ++k)
        macs << ThousandMac(k);
    // As many at a time as tolmar takes: all 1,000 when it allows that, else its maximum.
    QString jobs = QString::number(kThousand);
    const QString profile = ObjProfile(dir, QStringLiteral("thousand.json"), macs, 7000);
    const ToolRun one = Tolmar({"apply", ObjProfile(dir, QStringLiteral("one.json"), {singleMac}, 100)});
    const long dropsBefore = UdpCounter("RcvbufErrors"), unsentBefore = UdpCounter("SndbufErrors");
    long modemDropsBefore = 0;
    for (int h = 0; h < kHosts; ++h)
        modemDropsBefore += UdpCounter("RcvbufErrors", ThousandHost(h));
    // First without the write journal, for the journal's cost; the memories are checked after the
    // journaled run below.
    const ToolRun bare = Tolmar({"apply", ObjProfile(dir, QStringLiteral("bare.json"), macs, 8000), "--jobs", jobs,
                                 "--format", "json", "--no-journal"});
    ToolRun all = Tolmar({"apply", profile, "--jobs", jobs, "--format", "json"});
    if (all.exitCode == 2) { // a usage error: --jobs beyond tolmar's maximum
        std::printf("  tolmar refuses --jobs %d: %s", kThousand, all.err.constData());
        jobs = QStringLiteral("50");
        all = Tolmar({"apply", profile, "--jobs", jobs, "--format", "json"});
    }
    // Why modems failed, by the error tolmar gives, with as many descriptors as it may have.
    QMap<QString, int> errors;
    for (const QJsonValue &row : QJsonDocument::fromJson(all.out).array())
        if (row.toObject().value(QStringLiteral("result")).toString() != QLatin1String("written"))
            errors[row.toObject().value(QStringLiteral("result")).toString() + QStringLiteral(": ") +
                   row.toObject().value(QStringLiteral("error")).toString()]++;
    const long drops = UdpCounter("RcvbufErrors") - dropsBefore, unsent = UdpCounter("SndbufErrors") - unsentBefore;
    long modemDrops = -modemDropsBefore;
    for (int h = 0; h < kHosts; ++h)
        modemDrops += UdpCounter("RcvbufErrors", ThousandHost(h));
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    const ToolRun oneAgain = Tolmar({"apply", ObjProfile(dir, QStringLiteral("again.json"), {singleMac}, 200)});

    int written = 0;
    for (int k = 0; k < kThousand; ++k)
        written += ObjInMemory(k % kPerHost == 0 ? memories[k / kPerHost]
                                                 : memories[k / kPerHost] + QLatin1Char('.') + QString::number(k % kPerHost))
                           == 7000 + k ? 1 : 0;
    const bool singleWritten = ObjInMemory(singleMemory) == 200;
    const double oneSeconds = (one.ms + oneAgain.ms) / 2000.0;
    const double allSeconds = all.ms / 1000.0;
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    std::printf("\napply on %d modems (--jobs %s) against one modem, in the same run:\n", kThousand, qPrintable(jobs));
    std::printf("  1 modem:     %.2f s and %.2f s (mean %.2f s), exit %d and %d; the modem holds the second's obj: %s\n",
                one.ms / 1000.0, oneAgain.ms / 1000.0, oneSeconds, one.exitCode, oneAgain.exitCode,
                singleWritten ? "yes" : "NO");
    std::printf("  %d modems: %.2f s = %.2f x one modem (goal at most 2 x: %s), exit %d\n", kThousand, allSeconds,
                allSeconds / oneSeconds, verdict(allSeconds <= 2 * oneSeconds), all.exitCode);
    std::printf("  with the journal %.2f s, without it %.2f s = %.2f x (goal at most 1.1 x: %s)\n", allSeconds,
                bare.ms / 1000.0, all.ms / double(bare.ms), verdict(all.ms <= 1.1 * bare.ms));
    std::printf("  written, by the modems' own memory: %d/%d (open-file limit of tolmar and the modems: %llu)\n",
                written, kThousand, static_cast<unsigned long long>(files.rlim_cur));
    std::printf("  datagrams dropped for a full receive buffer during it: %ld by the tool's namespace, %ld by "
                "the modems'; not sent for a full send buffer by the tool's: %ld\n", drops, modemDrops, unsent);
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        std::printf("    not written: %d x %s\n", it.value(), qPrintable(it.key().left(200)));
    std::printf("  peak resident memory of tolmar: %ld kB with 1 modem, %ld kB with %d (goal at most %d kB: %s)\n",
                std::max(one.peakKb, oneAgain.peakKb), all.peakKb, kThousand, kThousandGoalKb,
                verdict(all.peakKb <= kThousandGoalKb));
    single->kill();
    single->waitForFinished(5000);

    // The search as an ordinary user: no capability, no root-owned file it may not open.
    const ToolRun discover = Tolmar({"discover", "--format", "csv"},
                                    {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    int listed = 0;
    for (const QString &mac : std::as_const(macs))
        listed += discover.out.contains(mac.toLatin1()) ? 1 : 0;
    std::printf("\ndiscover as user nobody with %d simulated modems answering: %d/%d listed (goal %d: %s), exit %d, "
                "%.2f s, peak %ld kB\n",
                kThousand, listed, kThousand, kThousand, verdict(listed == kThousand), discover.exitCode,
                discover.ms / 1000.0, discover.peakKb);
    if (discover.exitCode != 0)
        std::printf("  its errors: %s\n", discover.err.left(600).constData());
    for (auto &host : hosts)
        host->kill();
    for (int h = 0; h < kHosts; ++h) {
        hosts[h]->waitForFinished(5000);
        Ip({"netns", "del", ThousandHost(h)});
    }
    Ip({"-n", Namespace(QStringLiteral("tool")), "addr", "del", "10.231.4.1/22", "dev", "eth0"});
    return written == kThousand && listed == kThousand && all.exitCode == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const double windowCycle = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 0;
    // "cli_bench 0 scale": only the figures at scale.
    const bool scaleOnly = argc > 2 && qstrcmp(argv[2], "scale") == 0;
    return RunInTestNetwork(argc, argv, [&] {
        const int status = scaleOnly ? 0 : Bench(windowCycle);
        return Thousand() == 0 ? status : 1;
    });
}
