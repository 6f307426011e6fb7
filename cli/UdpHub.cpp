#include "UdpHub.h"

#include "Exchanges.h"
#include "Interruption.h"
#include "Ports.h"
#include "Reply.h"
#include "UsageError.h"

#include <QEventLoop>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>
#include <sys/socket.h>

namespace {

// Room for hundreds of answers arriving in the same millisecond, each taking a few kilobytes of the
// kernel's buffer accounting.
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

} // namespace

UdpHub::UdpHub()
{
    connect(&socket_, &QUdpSocket::readyRead, this, &UdpHub::Read);
}

void UdpHub::Open()
{
    if (!socket_.bind(QHostAddress::AnyIPv4, kToolUdpPort, QAbstractSocket::DontShareAddress)) {
        if (socket_.error() == QAbstractSocket::AddressInUseError)
            throw UsageError(QStringLiteral("UDP port %1 is in use: the window (tolmar-config) or another tolmar "
                                            "may be running; close it and try again")
                                 .arg(kToolUdpPort));
        throw UsageError(QStringLiteral("cannot open UDP port %1: %2").arg(kToolUdpPort).arg(socket_.errorString()));
    }
    const int fd = static_cast<int>(socket_.socketDescriptor());
    const int size = kReceiveBufferBytes;
    // As root the buffer may exceed the system's limit; otherwise it gets what the limit allows.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    socklen_t length = sizeof receiveBuffer_;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, &length);
}

void UdpHub::Find(const QString &interfaceName)
{
    QHostAddress to = QHostAddress::Broadcast;
    if (!interfaceName.isEmpty()) {
        const QNetworkInterface device = QNetworkInterface::interfaceFromName(interfaceName);
        if (!device.isValid())
            throw UsageError(QStringLiteral("no network interface '%1'").arg(interfaceName));
        to = QHostAddress();
        for (const QNetworkAddressEntry &entry : device.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().isNull()) {
                to = entry.broadcast();
                break;
            }
        if (to.isNull())
            throw UsageError(QStringLiteral("network interface '%1' has no IPv4 broadcast address").arg(interfaceName));
    }
    const QByteArray request = SearchRequest();
    if (socket_.writeDatagram(request, to, kModemUdpPort) != request.size())
        throw UsageError(QStringLiteral("cannot send the search request to %1: %2").arg(to.toString(), socket_.errorString()));
}

QString UdpHub::SendAuthorizationRequest(const FoundModem &modem, const QByteArray &request, std::function<void()> onAnswer)
{
    const quint32 address = AddressValue(modem.values.IP);
    if (socket_.writeDatagram(request, QHostAddress(address), kModemUdpPort) != request.size())
        return socket_.errorString();
    waiting_.insert(address, std::move(onAnswer));
    return QString();
}

void UdpHub::Forget(quint32 address) { waiting_.remove(address); }

QStringList UdpHub::MacsAt(const QString &ip) const
{
    QStringList macs;
    for (const FoundModem &modem : found_)
        if (modem.ip == ip)
            macs << modem.mac;
    return macs;
}

QString UdpHub::SharedAddressError(const FoundModem &modem) const
{
    const QStringList macs = MacsAt(modem.ip);
    if (macs.size() < 2)
        return QString();
    return QStringLiteral("%1 is announced by %2 modems (%3): nothing is sent to an address that several modems "
                          "announce; connect them one at a time and give each an address of its own")
        .arg(modem.ip)
        .arg(macs.size())
        .arg(macs.join(QLatin1String(", ")));
}

void UdpHub::Read()
{
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        const QByteArray data = datagram.data();
        if (IsDiscoveryReply(data))
            TakeDiscoveryReply(data);
        if (IsAuthorizationAnswer(data))
            TakeAuthorizationAnswer(datagram.senderAddress().toIPv4Address());
    }
}

void UdpHub::TakeDiscoveryReply(const QByteArray &data)
{
    FoundModem modem;
    if (!ParseDiscoveryReply(data, modem.values))
        return;
    modem.identity = DiscoveryIdentity(data);
    modem.mac = MacListText(modem.values.MAC);
    modem.ip = DottedText(modem.values.IP);
    const auto known = byMac_.constFind(modem.mac);
    if (known == byMac_.constEnd()) {
        byMac_.insert(modem.mac, found_.size());
        found_.append(modem);
    } else if (found_[*known].identity != modem.identity) {
        found_[*known] = modem; // the same modem, as it answers now
    } else {
        return;
    }
    if (onFound)
        onFound();
}

void UdpHub::TakeAuthorizationAnswer(quint32 sender)
{
    // The answer goes to the job waiting for the modem it comes from.
    const auto waiting = waiting_.find(sender);
    if (waiting == waiting_.end())
        return;
    const std::function<void()> onAnswer = std::move(waiting.value());
    waiting_.erase(waiting);
    onAnswer();
}

void Discover(UdpHub &hub, const QString &interfaceName, int timeoutMs, const std::function<bool()> &done,
              const Interruption *interruption)
{
    QEventLoop loop;
    QTimer ending;
    ending.setSingleShot(true);
    QObject::connect(&ending, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Modems answer a search within moments of each other: once every wanted modem has answered,
    // the search listens a little longer for one announcing a wanted modem's address.
    hub.onFound = [&] {
        if (!ending.isActive() && done && done())
            ending.start(kSecondAnswerMs);
    };
    if (interruption)
        QObject::connect(interruption, &Interruption::Raised, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    hub.Find(interfaceName);
    if (!interruption || !interruption->Requested())
        loop.exec();
    hub.onFound = nullptr;
}
