#pragma once

#include <QByteArray>
#include <QFile>

// The modem's event log: one line per event, flushed at once so that a test can read the file
// while the modem runs. Without a file name nothing is written.
class EventLog {
public:
    bool Open(const QString &path);
    void Write(const QByteArray &line);

private:
    QFile file_;
};
