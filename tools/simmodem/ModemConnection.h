#pragma once

#include "FaultPlan.h"

#include <QByteArray>
#include <QObject>
#include <functional>

class EventLog;
class ModemCommands;
class QTcpSocket;

// One accepted TCP connection: splits the incoming bytes into LF-ended lines, decodes each line,
// lets the commands answer it and sends the answer encoded, with LF, shaped by the faults of its
// stage. Deletes itself when the connection ends. Its log lines start with the tag.
class ModemConnection : public QObject {
    Q_OBJECT

public:
    ModemConnection(QTcpSocket *socket, ModemCommands &commands, FaultPlan &faults, EventLog &log,
                    QByteArray tag, std::function<void()> memoryChanged, QObject *parent);

private:
    void ReadLines();
    void HandleLine(const QByteArray &raw);
    void SendReply(const StageFaults &faults, QByteArray reply);
    // Writes the parts one after the other, each after its pause.
    void SendParts(QByteArrayList parts, QList<int> pausesMs);
    void Closed();
    void Log(const QByteArray &line);

    QTcpSocket *socket_;
    ModemCommands &commands_;
    FaultPlan &faults_;
    EventLog &log_;
    QByteArray tag_;
    std::function<void()> memoryChanged_;
    QByteArray buffer_;
    QByteArray held_; // reply lines held back to go out with the next reply
    int framesSinceLogin_ = 0; // write frames since the connection was accepted or the last login line
    bool closing_ = false;
};
