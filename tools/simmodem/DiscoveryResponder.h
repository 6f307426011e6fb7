#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>

class EventLog;
class FaultPlan;
struct ModemOptions;

// The modem's UDP side: answers the broadcast "FIND" with its "IMIN" discovery reply and the
// authorization request "SETT" + identity with "SETC", both to the sender's address at the
// reply port; "SETC" comes from the address of the modem the request names.
class DiscoveryResponder : public QObject {
    Q_OBJECT

public:
    DiscoveryResponder(const ModemOptions &options, FaultPlan &faults, EventLog &log);

    // Binds 0.0.0.0 at the UDP port, shared with other listeners on the same port.
    bool Start(QString &error);

    // The discovery reply of the index-th simulated modem (0 = the one given by the options).
    static QByteArray DiscoveryReply(const ModemOptions &options, int index);

private:
    void ReadDatagrams();
    void Handle(const QByteArray &datagram, const QHostAddress &sender, const QHostAddress &to);
    // from: the source address, or null for the one the system chooses. discoveryReply: what the
    // merged fault puts ahead of the answer in the same datagram.
    void Answer(const QString &stage, const QHostAddress &to, const QList<QByteArray> &datagrams,
                const QHostAddress &from = QHostAddress(), const QByteArray &discoveryReply = QByteArray());

    const ModemOptions &options_;
    FaultPlan &faults_;
    EventLog &log_;
    QUdpSocket socket_;
    QList<QByteArray> replies_;
};
