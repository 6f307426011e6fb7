#pragma once

// Figures of this process, read from /proc and getrusage: what the benchmarks and the soak print.
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <sys/resource.h>

namespace ProcessFigures {

// A "Name:   value kB" line of /proc/self/status, as a number; -1 when it is missing.
inline long StatusField(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

inline long ResidentKb() { return StatusField("VmRSS"); }
inline long PeakResidentKb() { return StatusField("VmHWM"); }
inline long Threads() { return StatusField("Threads"); }

// The names of this process's threads, as the kernel shows them.
inline QStringList ThreadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll().trimmed());
    }
    return names;
}

// Open file descriptors, without the one the listing itself holds.
inline long OpenFds()
{
    return static_cast<long>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System |
                                                                              QDir::NoDotAndDotDot).size()) - 1;
}

// User plus system processor time of every thread of this process so far.
inline double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline QString Summary()
{
    return QStringLiteral("resident %1 kB (peak %2 kB), threads %3, open fds %4")
        .arg(ResidentKb()).arg(PeakResidentKb()).arg(Threads()).arg(OpenFds());
}

} // namespace ProcessFigures
