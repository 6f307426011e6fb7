#pragma once

#include <QObject>
#include <QTcpServer>

class EventLog;
class FaultPlan;
class ModemSet;

// The modem's TCP side: listens on its ModemPort and gives each accepted connection its own
// ModemConnection, to the modem it was made to.
class LineServer : public QObject {
    Q_OBJECT

public:
    LineServer(ModemSet &modems, FaultPlan &faults, EventLog &log);

    bool Start(quint16 port, QString &error);

private:
    void Accept();
    // The chaos mode's choice once a connection has ended: go on listening, or stop for a while.
    void ConnectionEnded();
    bool Listen(QString &error);

    quint16 port_ = 0;
    ModemSet &modems_;
    FaultPlan &faults_;
    EventLog &log_;
    QTcpServer server_;
};
