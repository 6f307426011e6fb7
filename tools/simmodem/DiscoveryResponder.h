#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QUdpSocket>

class EventLog;
class FaultPlan;
class ModemMemory;
struct ModemOptions;

// What a modem's discovery reply announces (addresses as 4 bytes, the MAC as 6, as sent).
struct Announcement {
    QByteArray mac;
    QByteArray ip;
    QByteArray mask;
    QByteArray gateway;
    quint16 modemPort = 0;
    QByteArray serverIp;
    quint16 serverPort = 0;
    quint8 dhcp = 0;
    quint8 dns = 0;
    QByteArray dnsServer;
    QByteArray domain; // up to 32 bytes

    // The index-th simulated modem as started.
    static Announcement Of(const ModemOptions &options, int index);
    // As the memory holds it now; a setting whose text the modem cannot take keeps its value.
    Announcement With(const ModemMemory &memory) const;
};

// The modem's UDP side: answers the broadcast "FIND" with its "IMIN" discovery reply and the
// authorization request "SETT" + identity with "SETC", both to the sender's address at the
// reply port; "SETC" comes from the address of the modem the request names.
class DiscoveryResponder : public QObject {
    Q_OBJECT

public:
    DiscoveryResponder(const ModemOptions &options, FaultPlan &faults, EventLog &log);

    // Binds 0.0.0.0 at the UDP port, shared with other listeners on the same port.
    bool Start(QString &error);

    // The discovery reply announcing these settings, "IMIN" at iminOffset (0: in front).
    static QByteArray DiscoveryReply(const Announcement &announced, int iminOffset);

    // From now on the index-th modem announces the settings its memory holds (after a commit).
    void Reannounce(int index, const ModemMemory &memory);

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
    QList<Announcement> announced_;
    QList<QByteArray> replies_;
};
