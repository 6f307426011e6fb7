#include "EventLog.h"

bool EventLog::Open(const QString &path)
{
    if (path.isEmpty())
        return true;
    file_.setFileName(path);
    return file_.open(QIODevice::WriteOnly | QIODevice::Append);
}

void EventLog::Write(const QByteArray &line)
{
    if (!file_.isOpen())
        return;
    file_.write(line);
    file_.write("\n");
    file_.flush();
}
