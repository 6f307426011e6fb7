// Start-up of the tool to its first painted window, and its peak resident memory.
// Without arguments it starts itself again as "--window" several times: that child does what the
// tool's main() does (the application, the main window, show) and reports when the first paint of
// the window has finished; the time counts from just before the spawn, so loading the program and
// its libraries is included, and the child's peak resident memory comes from wait4. Then it starts
// the real tolmar-config, lets it run for two seconds, ends it and reports its peak resident memory.
// Run it on the display to be measured (under Xvfb, QT_QPA_PLATFORM=xcb).
//   startup_bench [runs, default 5]
#include "FormMain.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

long long NowUs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

// Notes the end of the window's first paint: the paint events of the window and its children and
// the flush to the screen are one event, so a zero timer started from the first of them runs after it.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(long long mainUs) : mainUs_(mainUs) {}
    long long appUs = 0, formUs = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QTimer::singleShot(0, this, [this] {
                std::printf("main %lld app %lld form %lld painted %lld\n", mainUs_, appUs, formUs, NowUs());
                std::fflush(stdout);
                QTimer::singleShot(100, qApp, &QCoreApplication::quit);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    long long mainUs_;
    bool seen_ = false;
};

int Window(int argc, char **argv, long long mainUs)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tolmar Config v1.0"));
    QApplication::setDesktopFileName(QStringLiteral("tolmar-config"));
    FirstPaint watch(mainUs);
    watch.appUs = NowUs();
    TFormMain formMain;
    watch.formUs = NowUs();
    formMain.installEventFilter(&watch);
    formMain.move(521, 249);
    formMain.show();
    return app.exec();
}

struct Child {
    pid_t pid = 0;
    int out = -1;
};

Child Spawn(const char *path, const std::vector<const char *> &args)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char *> argv{const_cast<char *>(path)};
    for (const char *arg : args)
        argv.push_back(const_cast<char *>(arg));
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, path, &actions, nullptr, argv.data(), environ) != 0)
        child.pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    child.out = pipeFds[0];
    return child;
}

std::string ReadAll(int fd)
{
    std::string text;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(fd);
    return text;
}

// The child's peak resident memory in kB, or -1.
long Reap(pid_t pid)
{
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return usage.ru_maxrss;
}

int Measure(int runs)
{
    char self[4096];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';

    std::vector<long long> startUs;
    long peakKb = 0;
    for (int run = 0; run <= runs; ++run) { // run 0 warms the caches and is not counted
        const long long spawnedUs = NowUs();
        const Child child = Spawn(self, {"--window"});
        if (child.pid == 0)
            return 1;
        const std::string report = ReadAll(child.out);
        const long kb = Reap(child.pid);
        long long mainUs = 0, appUs = 0, formUs = 0, paintedUs = 0;
        if (std::sscanf(report.c_str(), "main %lld app %lld form %lld painted %lld", &mainUs, &appUs, &formUs,
                        &paintedUs) != 4) {
            std::printf("run %d: no paint reported (%s)\n", run, report.c_str());
            return 1;
        }
        std::printf("run %d%s: %.1f ms to the first painted window (to main %.1f, application %.1f, window "
                    "created %.1f, shown and painted %.1f); peak resident %ld kB\n",
                    run, run == 0 ? " (warm-up)" : "", (paintedUs - spawnedUs) / 1000.0, (mainUs - spawnedUs) / 1000.0,
                    (appUs - mainUs) / 1000.0, (formUs - appUs) / 1000.0, (paintedUs - formUs) / 1000.0, kb);
        if (run > 0) {
            startUs.push_back(paintedUs - spawnedUs);
            peakKb = std::max(peakKb, kb);
        }
    }
    std::sort(startUs.begin(), startUs.end());

    // The real tool, idle with its window open.
    const Child tool = Spawn(TOLMAR_CONFIG_PATH, {});
    if (tool.pid == 0)
        return 1;
    ::usleep(2000 * 1000);
    ::kill(tool.pid, SIGTERM);
    ReadAll(tool.out);
    const long toolKb = Reap(tool.pid);

    std::printf("\n(c) start-up to the first painted window (platform %s): median %.1f ms, min %.1f ms, max %.1f ms "
                "over %d runs (target under 150 ms)\n",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "default" : qgetenv("QT_QPA_PLATFORM").constData(),
                startUs[startUs.size() / 2] / 1000.0, startUs.front() / 1000.0, startUs.back() / 1000.0, runs);
    std::printf("    peak resident memory: %ld kB at the first paint; the real tolmar-config after 2 s idle: %ld kB "
                "(target under 40 MB = 40960 kB)\n",
                peakKb, toolKb);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const long long mainUs = NowUs();
    if (argc > 1 && std::strcmp(argv[1], "--window") == 0)
        return Window(argc, argv, mainUs);
    return Measure(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
}
