// The cost of one full cycle of the real window (search, authorization, write) against a
// responsive simulated modem in the test network: processor time over wall time, and the wall
// times of the authorization and the write beside the least that the tool's fixed waits allow.
//   cycle_bench [cycles, default 3]
#include "BenchNetwork.h"
#include "ProcessFigures.h"
#include "WindowDriver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The fixed waits on the way of a responsive modem (link/TcpClient.cpp, link/SessionLink.cpp,
// protocol/Discovery.cpp, protocol/Authorization.cpp, protocol/SettingsWrite.cpp):
// a connect takes at least one 125 ms slice and is followed by a 1000 ms settle wait; every reply
// is looked for after pump-waits of 100 ms, so each costs at least one.
constexpr int kConnectSlice = 125;
constexpr int kSettleAfterConnect = 1000;
constexpr int kReplyWait = 100;
constexpr int kWaitAfterSetc = 400;
// Authorization: after "SETC", connect, then one wait for "PACCGAR" and one for "RMEM".
constexpr int kAuthorizationBound = kWaitAfterSetc + kConnectSlice + kSettleAfterConnect + 2 * kReplyWait;
// Write: the session was closed after the authorization, so connect again; then one wait for the
// "WSUCCES" of each of the two frames (100 + 52 bytes) and one for "RESETOK".
constexpr int kWriteBound = kConnectSlice + kSettleAfterConnect + 3 * kReplyWait;

qint64 Median(std::vector<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int Run(int cycles)
{
    SimModem modem(1);
    if (!modem.IsReady())
        return 1;
    WindowDriver driver;

    // What the driver's own polling costs: an idle window, looked at every 50 ms.
    driver.WaitUntil([] { return false; }, 200);
    const double idleCpu0 = ProcessFigures::CpuSeconds();
    QElapsedTimer idleClock;
    idleClock.start();
    driver.WaitUntil([] { return false; }, 3000);
    const double idleShare = (ProcessFigures::CpuSeconds() - idleCpu0) / (idleClock.elapsed() / 1000.0);

    std::vector<qint64> authorizations, writes;
    double totalCpu = 0, totalWall = 0;
    int failures = 0;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        const double cpu0 = ProcessFigures::CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        const WindowDriver::Step search = driver.Search();
        const double cpuSearch = ProcessFigures::CpuSeconds();
        const bool listed = search.ok && driver.ListCount() == 1;
        const WindowDriver::Step auth = listed ? driver.Authorize() : WindowDriver::Step{};
        const double cpuAuth = ProcessFigures::CpuSeconds();
        const WindowDriver::Step write = auth.ok ? driver.Write() : WindowDriver::Step{};
        const double cpu = ProcessFigures::CpuSeconds() - cpu0;
        const double seconds = wall.elapsed() / 1000.0;
        if (!write.ok) {
            ++failures;
            std::printf("cycle %d FAILED: listed %d, authorization box \"%s\", write box \"%s\"\n", cycle,
                        driver.ListCount(), qPrintable(auth.box), qPrintable(write.box));
            continue;
        }
        totalCpu += cpu;
        totalWall += seconds;
        authorizations.push_back(auth.ms);
        writes.push_back(write.ms);
        std::printf("cycle %d: search %lld ms (cpu %.1f ms), authorization %lld ms (cpu %.1f ms), write %lld ms "
                    "(cpu %.1f ms); whole cycle %.2f s wall, %.3f s cpu = %.2f %% of one core\n",
                    cycle, search.ms, (cpuSearch - cpu0) * 1000, auth.ms, (cpuAuth - cpuSearch) * 1000, write.ms,
                    (cpu0 + cpu - cpuAuth) * 1000, seconds, cpu, 100.0 * cpu / seconds);
    }
    if (authorizations.empty())
        return 1;

    std::printf("\n(a) processor load of full cycles with the real window: %.2f %% of one core "
                "(%.3f s cpu over %.1f s wall, %zu cycles; target under 2 %%)\n",
                100.0 * totalCpu / totalWall, totalCpu, totalWall, authorizations.size());
    std::printf("    of which the bench's own 50 ms polling of an idle window: %.2f %%\n", 100.0 * idleShare);
    std::printf("(b) authorization: median %lld ms, min %lld ms; lower bound of the fixed waits %d ms "
                "(%d after SETC + %d connect slice + %d after connect + %d login wait + %d read wait)\n",
                Median(authorizations), *std::min_element(authorizations.begin(), authorizations.end()),
                kAuthorizationBound, kWaitAfterSetc, kConnectSlice, kSettleAfterConnect, kReplyWait, kReplyWait);
    std::printf("    write: median %lld ms, min %lld ms; lower bound of the fixed waits %d ms "
                "(%d connect slice + %d after connect + 2 x %d frame waits + %d commit wait)\n",
                Median(writes), *std::min_element(writes.begin(), writes.end()), kWriteBound, kConnectSlice,
                kSettleAfterConnect, kReplyWait, kReplyWait);
    std::printf("    this process at the end: %s\n", qPrintable(ProcessFigures::Summary()));
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    return RunInTestNetwork(argc, argv, [cycles] { return Run(cycles); });
}
