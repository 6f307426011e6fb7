/*
 * Waits a number of milliseconds while still processing events. Each pass sleeps in a local event
 * loop until a precise single-shot timer fires for the time left. The loop then measures again
 * against the 32-bit tick. BusyWaitScope raises a shared depth counter for as long as the wait
 * lasts.
 */
#include "PumpWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <algorithm>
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
    // This first pass runs even when ms is 0.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    for (;;) {
        // Unsigned subtraction holds across the counter's wrap: start 4294967290 and now 10 give
        // an elapsed time of 16.
        const uint32_t elapsed = TickCount32() - start;
        if (elapsed >= ms)
            return;
        QEventLoop loop;
        QTimer deadline;
        bool reached = false;
        deadline.setSingleShot(true);
        deadline.setTimerType(Qt::PreciseTimer);
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            reached = true;
            loop.quit();
        });
        deadline.start(static_cast<int>(ms - elapsed));
        loop.exec();
        if (!reached) {
            // The application is quitting: every event loop returns at once now, so wait in short
            // sleeps instead of spinning until the deadline.
            QThread::msleep(std::min<uint32_t>(10, ms - (TickCount32() - start)));
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
    }
}
