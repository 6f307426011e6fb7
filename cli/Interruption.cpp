/*
 * Turns SIGINT and SIGTERM into Qt signals. The handler only writes the signal number into a
 * non-blocking pipe. A QSocketNotifier on the pipe's read end then calls Read in the event loop,
 * which counts the signals and emits Raised.
 */
#include "Interruption.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};

void OnSignal(int signal)
{
    // write may change errno, so the handler restores it for the code it interrupted.
    const int saved = errno;
    const char number = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &number, 1);
    errno = saved;
}

void Handle(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

constexpr int kSignals[] = {SIGINT, SIGTERM};

} // namespace

Interruption::Interruption()
{
    // The pipe is created once and shared by every instance, so a later Interruption reuses it.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return; // without a pipe the signals keep their default effect
    notifier_ = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &Interruption::Read);
    for (int signal : kSignals)
        Handle(signal, OnSignal);
}

Interruption::~Interruption()
{
    for (int signal : kSignals)
        Handle(signal, SIG_DFL);
}

QString Interruption::SignalName() const
{
    return first_ == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGINT");
}

void Interruption::Read()
{
    char number = 0;
    while (::read(g_pipe[0], &number, 1) == 1) {
        if (first_ == 0)
            first_ = number;
        ++count_;
        // Restoring the default handlers at the second signal makes a third signal end the
        // process.
        if (count_ == 2)
            for (int signal : kSignals)
                Handle(signal, SIG_DFL);
        emit Raised(count_);
    }
}
