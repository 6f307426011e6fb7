#pragma once

#include <QByteArray>
#include <QFile>

// The modem's event log: one line per event, flushed at once so that a test can read the file
// while the modem runs. Without a file name nothing is written.
class EventLog {
public:
    bool Open(const QString &path);
    // Each line then starts with the time in milliseconds since the epoch and a space, so a test can
    // measure the pauses between what the modem receives.
    void StampTimes() { times_ = true; }
    void Write(const QByteArray &line);

    // The chaos mode's decisions and late answers: written to the event log as "CHAOS <text>" and
    // to a file of their own when one is open; to standard error when neither is.
    bool OpenChaos(const QString &path);
    void Chaos(const QByteArray &text);

private:
    static bool OpenAppending(QFile &file, const QString &path);

    QFile file_;
    QFile chaos_;
    bool times_ = false;
};
