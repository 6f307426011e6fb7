#pragma once

// What the benchmarks of the command-line tool share: hosts of their own on the test network's
// bridge, and runs of the built tolmar timed, with its peak resident memory sampled as it goes.
// TOLMAR_CLI_PATH is the built program.
#include "TestNetwork.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/prctl.h>
#include <unistd.h>

namespace CliRuns {

inline bool Ip(const QStringList &arguments)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
}

// Named as the test network names its own, so one left behind by a crash is cleared the next time.
inline QString Namespace(const QString &host) { return QStringLiteral("tlm%1-%2").arg(::getpid()).arg(host); }

// A host namespace plugged into the test network's bridge through port `port`, with these
// addresses (with their prefix lengths) on its eth0.
inline bool AddBridgeHost(const QString &host, const QString &port, const QStringList &addresses)
{
    const QString ns = Namespace(host);
    const QString bridge = Namespace(QStringLiteral("br"));
    if (!(Ip({"netns", "add", ns}) && Ip({"-n", ns, "link", "set", "lo", "up"}) &&
          Ip({"-n", bridge, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns", ns}) &&
          Ip({"-n", bridge, "link", "set", port, "master", "br0", "up"})))
        return false;
    for (const QString &address : addresses)
        if (!Ip({"-n", ns, "addr", "add", address, "dev", "eth0"}))
            return false;
    return Ip({"-n", ns, "link", "set", "eth0", "up"});
}

// A child of the benchmark dies with it.
inline void DieWithUs(QProcess &process, std::function<void()> more = {})
{
    process.setChildProcessModifier([more] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (more)
            more();
    });
}

inline long PeakKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

struct ToolRun {
    int exitCode = -1;
    qint64 ms = 0;
    long peakKb = 0;
    QByteArray out, err;
};

// Runs tolmar (the built one, or the program TOLMAR_CLI names, to measure another build) to its end
// (through `wrapper`, a program that execs it in the same process, when given), sampling its peak
// resident memory every 5 ms.
inline ToolRun Tolmar(const QStringList &arguments, const QStringList &wrapper = {},
                      std::function<void()> childSetup = {})
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLMAR_PASSWORD"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    DieWithUs(process, std::move(childSetup));
    ToolRun run;
    QElapsedTimer clock;
    clock.start();
    QStringList command = wrapper + QStringList{qEnvironmentVariable("TOLMAR_CLI", QStringLiteral(TOLMAR_CLI_PATH))} + arguments;
    const QString program = command.takeFirst();
    process.start(program, command);
    process.waitForStarted();
    while (!process.waitForFinished(5))
        run.peakKb = std::max(run.peakKb, PeakKb(process.processId()));
    run.ms = clock.elapsed();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace CliRuns
