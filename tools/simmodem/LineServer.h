#pragma once

#include <QObject>
#include <QTcpServer>
#include <functional>

class EventLog;
class FaultPlan;
class ModemCommands;

// The modem's TCP side: listens on its ModemPort and gives each accepted connection its own
// ModemConnection.
class LineServer : public QObject {
    Q_OBJECT

public:
    LineServer(ModemCommands &commands, FaultPlan &faults, EventLog &log, std::function<void()> memoryChanged);

    bool Start(quint16 port, QString &error);

private:
    void Accept();
    // The chaos mode's choice once a connection has ended: go on listening, or stop for a while.
    void ConnectionEnded();
    bool Listen(QString &error);

    quint16 port_ = 0;
    ModemCommands &commands_;
    FaultPlan &faults_;
    EventLog &log_;
    std::function<void()> memoryChanged_;
    QTcpServer server_;
};
