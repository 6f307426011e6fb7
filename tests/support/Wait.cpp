#include "Wait.h"

#include "PumpWait.h"

#include <QElapsedTimer>

bool WaitUntil(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (condition())
            return true;
        if (clock.elapsed() > ms)
            return false;
        PumpWait(10);
    }
}
