// Many modems answering one search at once, from one simulated modem process that sends a reply
// for each (MAC and address counting up): 50 fill the device table; of 500, the first 50 are kept.
// While the replies pour in, a 10 ms probe timer measures how long the window's event loop is kept
// from running, and the window's own 1000 ms Timer is watched for late ticks. Afterwards the
// first modem is authorized, to show the window still works.
#include "BenchNetwork.h"
#include "ProcessFigures.h"
#include "WindowDriver.h"

#include <QFile>
#include <QSet>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int kTableSlots = 50;

struct Latency {
    qint64 last = -1;
    qint64 longestGap = 0;
    void Tick(qint64 now)
    {
        if (last >= 0)
            longestGap = std::max(longestGap, now - last);
        last = now;
    }
};

// The UDP counters of this network namespace: datagrams delivered to sockets, and datagrams
// dropped because a socket's receive buffer was full.
struct UdpCounters {
    long delivered = 0;
    long dropped = 0;
};

UdpCounters ReadUdpCounters()
{
    QFile snmp(QStringLiteral("/proc/self/net/snmp"));
    UdpCounters counters;
    if (!snmp.open(QIODevice::ReadOnly))
        return counters;
    QList<QByteArray> names;
    for (const QByteArray &line : snmp.readAll().split('\n')) {
        if (!line.startsWith("Udp: "))
            continue;
        const QList<QByteArray> fields = line.mid(5).split(' ');
        if (names.isEmpty()) {
            names = fields; // the first "Udp:" line names the columns, the second holds the values
            continue;
        }
        for (qsizetype i = 0; i < fields.size() && i < names.size(); ++i) {
            if (names[i] == "InDatagrams")
                counters.delivered = fields[i].toLong();
            else if (names[i] == "RcvbufErrors")
                counters.dropped = fields[i].toLong();
        }
    }
    return counters;
}

bool Round(WindowDriver &driver, int answering)
{
    SimModem modem(1, {QStringLiteral("--count"), QString::number(answering)});
    if (!modem.IsReady())
        return false;

    QElapsedTimer clock;
    clock.start();
    Latency probe, windowTimer;
    qint64 allListedAt = -1;
    const int expected = std::min(answering, kTableSlots);
    QTimer probeTimer;
    probeTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probeTimer, &QTimer::timeout, [&] {
        probe.Tick(clock.elapsed());
        if (allListedAt < 0 && driver.ListCount() >= expected)
            allListedAt = clock.elapsed();
    });
    auto *timer = driver.Find<QTimer>("Timer");
    const QMetaObject::Connection ticks =
        QObject::connect(timer, &QTimer::timeout, [&] { windowTimer.Tick(clock.elapsed()); });
    probeTimer.start(10);

    const UdpCounters udp0 = ReadUdpCounters();
    const double cpu0 = ProcessFigures::CpuSeconds();
    const WindowDriver::Step search = driver.Search();
    const double cpu = ProcessFigures::CpuSeconds() - cpu0;
    const UdpCounters udp = ReadUdpCounters();
    probeTimer.stop();
    QObject::disconnect(ticks);

    QSet<QString> distinct;
    auto *list = driver.Find<QListWidget>("ListBoxMac");
    for (int row = 0; row < list->count(); ++row)
        distinct.insert(list->item(row)->text());

    const WindowDriver::Step auth = driver.Authorize();
    const bool ok = search.ok && driver.ListCount() == expected && distinct.size() == expected && auth.ok;
    std::printf("(d) %d modems answering: %d listed (%lld distinct MACs; expected %d), all listed %lld ms after "
                "the search started; %ld replies received, %ld dropped by the full receive buffer; search %lld ms, cpu %.0f ms; longest gap between 10 ms probe ticks "
                "%lld ms; longest gap between the window's 1000 ms timer ticks %lld ms; authorization "
                "afterwards: %s (%lld ms) -> %s\n",
                answering, list->count(), static_cast<long long>(distinct.size()), expected, allListedAt,
                udp.delivered - udp0.delivered, udp.dropped - udp0.dropped, search.ms,
                cpu * 1000, probe.longestGap, windowTimer.longestGap, qPrintable(auth.box), auth.ms,
                ok ? "ok" : "FAILED");
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    return RunInTestNetwork(argc, argv, [] {
        WindowDriver driver;
        bool ok = true;
        for (int answering : {kTableSlots, 500})
            ok = Round(driver, answering) && ok;
        std::printf("    this process at the end: %s\n", qPrintable(ProcessFigures::Summary()));
        return ok ? 0 : 1;
    });
}
