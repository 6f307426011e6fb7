#include "PumpWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

namespace {
int g_busyDepth = 0;
}

uint32_t TickCount32()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int BusyWaitDepth() { return g_busyDepth; }

BusyWaitScope::BusyWaitScope() { ++g_busyDepth; }
BusyWaitScope::~BusyWaitScope() { --g_busyDepth; }

void PumpWait(uint32_t ms)
{
    BusyWaitScope busy;
    const uint32_t start = TickCount32();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (;;) {
        const uint32_t elapsed = TickCount32() - start;
        if (elapsed >= ms)
            return;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(static_cast<int>(ms - elapsed));
        loop.exec();
    }
}
