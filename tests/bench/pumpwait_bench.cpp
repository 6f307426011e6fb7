// Measures the processor time that a 10-second pump-wait costs: it should block in the event loop,
// not spin. Prints the process's user and system time during the wait and its share of one core.
#include "PumpWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const uint32_t waitMs = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 10000;

    QElapsedTimer wall;
    const double cpuBefore = CpuSeconds();
    wall.start();
    PumpWait(waitMs);
    const double cpu = CpuSeconds() - cpuBefore;
    const double elapsed = wall.elapsed() / 1000.0;

    std::printf("pump-wait %u ms: wall %.3f s, cpu %.4f s, %.3f %% of one core\n", waitMs, elapsed, cpu,
                100.0 * cpu / elapsed);
    return 0;
}
