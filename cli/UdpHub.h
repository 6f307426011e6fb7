#pragma once

#include "ModemRecord.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUdpSocket>
#include <functional>

class Interruption;

// A modem as its discovery answer shows it.
struct FoundModem {
    recEthModem values;
    QByteArray identity; // what its authorization request carries
    QString mac;         // MacListText
    QString ip;          // DottedText
};

// The one UDP socket of a run, on the tool's port: the search request and its answers, and the
// authorization requests, whose answers go to the job waiting for that modem's address. A datagram
// may be both: as in the window, it is listed as an answer to the search and then taken as the
// authorization answer.
class UdpHub : public QObject {
    Q_OBJECT
public:
    UdpHub();
    // Binds the tool's port with a receive buffer for hundreds of simultaneous answers; raises
    // UsageError when the port is taken.
    void Open();
    // The search request to the broadcast address (all interfaces, or the named one's); raises
    // UsageError for an interface that does not exist or has no IPv4 broadcast address.
    void Find(const QString &interfaceName);
    // One modem per MAC address, in the order they first answered; a modem that answers again
    // with other data is the same modem, as its last answer shows it.
    const QList<FoundModem> &Found() const { return found_; }
    std::function<void()> onFound; // after each new or changed answer

    // The MAC addresses of the modems that announce the address, in the order they answered.
    QStringList MacsAt(const QString &ip) const;
    // Why nothing may be sent to the modem's address: more than one modem announces it (modems
    // fresh from the factory all do). Empty when the address is its own.
    QString SharedAddressError(const FoundModem &modem) const;

    // Sends the authorization request to the modem; onAnswer runs on the answer from its address.
    // Returns the socket's error text when the request could not be sent.
    QString SendAuthorizationRequest(const FoundModem &modem, const QByteArray &request, std::function<void()> onAnswer);
    void Forget(quint32 address);
    int ReceiveBufferBytes() const { return receiveBuffer_; }

private:
    void Read();
    void TakeDiscoveryReply(const QByteArray &data);
    void TakeAuthorizationAnswer(quint32 sender);

    QUdpSocket socket_;
    QList<FoundModem> found_;
    QHash<QString, qsizetype> byMac_;
    QHash<quint32, std::function<void()>> waiting_;
    int receiveBuffer_ = 0;
};

// Runs a discovery pass: ends after the timeout, on an interruption, or shortly after done() first
// says so (long enough for a second modem announcing a wanted modem's address to be heard too).
void Discover(UdpHub &hub, const QString &interfaceName, int timeoutMs, const std::function<bool()> &done,
              const Interruption *interruption = nullptr);
