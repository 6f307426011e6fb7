#include "Wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// A plain event loop, as the window's main loop: unlike an operation's busy wait it lets the
// window's idle-time rules run.
bool WaitUntil(const std::function<bool()> &condition, int ms, int pollMs)
{
    if (condition())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    bool met = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (condition()) {
            met = true;
            loop.quit();
        } else if (clock.elapsed() > ms) {
            loop.quit();
        }
    });
    poll.start(pollMs);
    loop.exec();
    return met;
}
