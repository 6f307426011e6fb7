// Soak: consecutive search -> authorization -> write cycles of the real window against one
// simulated modem in the test network. Each cycle writes a new object number; the next cycle must
// read it back, and the modem's memory must hold exactly the image of the pages. Prints this
// process's resident memory, threads and open file descriptors at the start, after the first
// cycle, every tenth of the run and at the end.
// The window's search timer runs at 100 ms instead of 1000 ms, so a search takes 0.6 s instead of
// 6 s; everything else runs as in the tool.
//   soak [cycles, default 200]
#include "BenchNetwork.h"
#include "ProcessFigures.h"
#include "WindowDriver.h"

#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kSearchTickMs = 100;

void Report(const char *when, const QElapsedTimer &clock)
{
    std::printf("[%7.1f s] %-16s %s\n", clock.elapsed() / 1000.0, when, qPrintable(ProcessFigures::Summary()));
    std::fflush(stdout);
}

int Run(int cycles)
{
    SimModem modem(1, {QStringLiteral("--obj"), QStringLiteral("1")});
    if (!modem.IsReady())
        return 1;
    WindowDriver driver;
    driver.Find<QTimer>("Timer")->setInterval(kSearchTickMs);
    driver.WaitUntil([] { return false; }, 300); // the first paint and the window's idle time

    QElapsedTimer clock;
    clock.start();
    Report("start", clock);
    const long startKb = ProcessFigures::ResidentKb();
    long afterFirstKb = 0;
    int failures = 0;
    QString written = QStringLiteral("1"); // the object number the modem should report next
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        QString failure;
        const WindowDriver::Step search = driver.Search();
        const WindowDriver::Step auth =
            search.ok && driver.ListCount() == 1 ? driver.Authorize() : WindowDriver::Step{};
        if (!search.ok || driver.ListCount() != 1) {
            failure = QStringLiteral("search listed %1 modems").arg(driver.ListCount());
        } else if (!auth.ok) {
            failure = QStringLiteral("authorization box \"%1\"").arg(auth.box);
        } else if (!written.isEmpty() && driver.Form().Text(Control::EditObj) != written) {
            failure = QStringLiteral("read back object %1, wrote %2").arg(driver.Form().Text(Control::EditObj), written);
        } else {
            const int object = 1000 + cycle % 9000;
            written = QString::number(object);
            driver.Form().SetText(Control::EditObj, written);
            // The modem's memory as it was, with the object number (modem address 168, low byte
            // first) changed: nothing else may move.
            QByteArray expected = modem.Memory();
            expected[143] = static_cast<char>(object & 0xFF);
            expected[144] = static_cast<char>(object >> 8);
            const WindowDriver::Step write = driver.Write();
            if (!write.ok)
                failure = QStringLiteral("write box \"%1\"").arg(write.box);
            else if (modem.Memory() != expected)
                failure = QStringLiteral("modem memory differs from the pages");
        }
        if (!failure.isEmpty()) {
            ++failures;
            std::printf("cycle %d FAILED: %s\n", cycle, qPrintable(failure));
            // Whatever state the window is in, a search starts over once it has settled.
            driver.WaitUntil([&] { return driver.Form().IsEnabled(Control::BitBtnSearch); }, 30000);
            written.clear(); // unknown now: the next read-back is not checked
        }
        if (cycle == 1) {
            afterFirstKb = ProcessFigures::ResidentKb();
            Report("after cycle 1", clock);
        } else if (cycle == cycles || cycle % std::max(1, cycles / 10) == 0) {
            Report(qPrintable(QStringLiteral("after cycle %1").arg(cycle)), clock);
        }
    }
    std::printf("soak: %d cycles, %d failed, %.1f s; resident %ld kB at start, %ld kB after cycle 1, %ld kB at "
                "the end\n",
                cycles, failures, clock.elapsed() / 1000.0, startKb, afterFirstKb, ProcessFigures::ResidentKb());
    std::printf("threads at the end: %s\n", qPrintable(ProcessFigures::ThreadNames().join(QStringLiteral(", "))));
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    return RunInTestNetwork(argc, argv, [cycles] { return Run(cycles); });
}
