// Figures of the command-line tool (scripts/bench-cli.sh prints them): `tolmar apply` on one
// simulated modem and on 50 at once in the same run, beside the window's cycle; `tolmar discover`
// with 500 simulated modems answering one search at once; the tool's peak resident memory.
// The modems live in namespaces of this process's test network (the 50 on the same bridge, in
// namespaces this bench adds and removes), so nothing leaves the machine. Needs root.
//   cli_bench [window cycle in seconds, as scripts/bench.sh measures it]
#include "BenchNetwork.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {

constexpr int kFleet = 50;
constexpr int kCrowd = 500;

bool Ip(const QStringList &arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

QString Namespace(const QString &host) { return QStringLiteral("tlm%1-%2").arg(::getpid()).arg(host); }

QString FleetAddress(int i) { return QStringLiteral("10.231.0.%1").arg(100 + i); }
QString FleetMac(int i) { return QStringLiteral("02:00:00:00:10:%1").arg(i, 2, 16, QLatin1Char('0')).toUpper(); }

// A host namespace on the test network's bridge, as the test network makes its own.
bool AddFleetHost(int i)
{
    const QString ns = Namespace(QStringLiteral("f%1").arg(i));
    const QString port = QStringLiteral("v-f%1").arg(i);
    const QString bridge = Namespace(QStringLiteral("br"));
    return Ip({"netns", "add", ns}) && Ip({"-n", ns, "link", "set", "lo", "up"}) &&
           Ip({"-n", bridge, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", ns}) &&
           Ip({"-n", bridge, "link", "set", port, "master", "br0", "up"}) &&
           Ip({"-n", ns, "addr", "add", FleetAddress(i) + "/24", "dev", "eth0"}) &&
           Ip({"-n", ns, "link", "set", "eth0", "up"});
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

struct Run {
    int exitCode = -1;
    qint64 ms = 0;
    long peakKb = 0;
    QByteArray out;
};

long PeakKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// Runs tolmar to its end, sampling its peak resident memory as it goes.
Run Tolmar(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLMAR_PASSWORD"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    Run run;
    QElapsedTimer clock;
    clock.start();
    process.start(QStringLiteral(TOLMAR_CLI_PATH), arguments);
    process.waitForStarted();
    while (!process.waitForFinished(5))
        run.peakKb = std::max(run.peakKb, PeakKb(process.processId()));
    run.ms = clock.elapsed();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    return run;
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

    const Run one = Tolmar({"apply", Profile(dir, "one.json", 0, 1, 1000)});
    const Run fleet = Tolmar({"apply", Profile(dir, "fleet.json", 1, kFleet, 2000), "--jobs", QString::number(kFleet)});
    const Run oneAgain = Tolmar({"apply", Profile(dir, "again.json", 0, 1, 3000)});
    int status = 0;
    for (const Run *run : {&one, &fleet, &oneAgain})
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
    const Run discover = Tolmar({"discover", "--format", "csv", "--timeout", "3"});
    const int listed = discover.out.count('\n') - 1;
    std::printf("\ndiscover with %d simulated modems answering at once: %d listed (exit %d), %.2f s, peak %ld kB\n",
                kCrowd, listed, discover.exitCode, discover.ms / 1000.0, discover.peakKb);
    crowd->kill();
    crowd->waitForFinished(5000);
    return listed == kCrowd ? status : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const double windowCycle = argc > 1 ? QString::fromLocal8Bit(argv[1]).toDouble() : 0;
    return RunInTestNetwork(argc, argv, [&] { return Bench(windowCycle); });
}
