/*
 * Writes event lines to an optional appending file and sends the chaos mode's text to the event
 * log, to its own chaos file, or to standard error when neither file is open.
 */
#include "EventLog.h"

#include <QDateTime>
#include <cstdio>

bool EventLog::OpenAppending(QFile &file, const QString &path)
{
    // An empty path leaves the file closed and counts as success, so Write and Chaos then skip
    // that file.
    if (path.isEmpty())
        return true;
    file.setFileName(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append);
}

bool EventLog::Open(const QString &path) { return OpenAppending(file_, path); }

bool EventLog::OpenChaos(const QString &path) { return OpenAppending(chaos_, path); }

void EventLog::Write(const QByteArray &line)
{
    if (!file_.isOpen())
        return;
    if (times_)
        file_.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' ');
    file_.write(line);
    file_.write("\n");
    file_.flush();
}

void EventLog::Chaos(const QByteArray &text)
{
    Write("CHAOS " + text);
    if (chaos_.isOpen()) {
        chaos_.write(text + '\n');
        chaos_.flush();
    } else if (!file_.isOpen()) {
        std::fprintf(stderr, "tolmar-simmodem: chaos %s\n", text.constData());
    }
}
