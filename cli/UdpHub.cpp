#include "UdpHub.h"

#include "Console.h"
#include "Exchanges.h"
#include "Interruption.h"
#include "LocalFailure.h"
#include "Ports.h"
#include "Reply.h"
#include "UsageError.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkInterface>
#include <QThread>
#include <QTimer>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room for hundreds of answers arriving in the same millisecond, each taking a few kilobytes of the
// kernel's buffer accounting. The kernel caps it at its limit for ordinary users
// (net.core.rmem_max); the repeated search makes up for what does not fit.
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;
// Larger than any datagram a modem sends.
constexpr int kDatagramBytes = 64 * 1024;
constexpr int kLockPollMs = 100;

// One lock for every user of the computer: the port is the network's, not a user's. A network
// namespace has a port of its own, and a lock of its own with it ("/tmp/tolmar-<port>-net<namespace inode>.lock").
QByteArray LockPath()
{
    struct stat network {};
    const QString space = ::stat("/proc/self/ns/net", &network) == 0 ? QStringLiteral("-net%1").arg(network.st_ino) : QString();
    return QStringLiteral("/tmp/tolmar-%1%2.lock").arg(kToolUdpPort).arg(space).toLocal8Bit();
}

bool IsNoRoom(int error) { return error == ENOBUFS || error == EAGAIN; }

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

sockaddr_in SocketAddress(quint32 address, quint16 port)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
    return to;
}

// The errors an ICMP answer to an earlier datagram leaves on the socket (with IP_RECVERR).
bool IsErrorFromAnswer(int error)
{
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EHOSTDOWN
        || error == EPROTO || error == EMSGSIZE;
}

bool IsIPv4Broadcast(const QNetworkAddressEntry &entry)
{
    return entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().isNull();
}

} // namespace

const QString kNoRoomAdvice = QStringLiteral(
    "the kernel had no room to send it; with hundreds of modems on the network its neighbour table may be "
    "full: raise net.ipv4.neigh.default.gc_thresh3 (and gc_thresh2) above their number");

QList<QHostAddress> SearchDestinations(const SearchOptions &options)
{
    QList<QHostAddress> destinations;
    const auto add = [&](const QHostAddress &address) {
        if (!destinations.contains(address))
            destinations << address;
    };
    if (options.interfaces.isEmpty()) {
        add(QHostAddress(QHostAddress::Broadcast));
        for (const QNetworkInterface &device : QNetworkInterface::allInterfaces()) {
            const auto flags = device.flags();
            if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)
                || !flags.testFlag(QNetworkInterface::CanBroadcast))
                continue;
            for (const QNetworkAddressEntry &entry : device.addressEntries())
                if (IsIPv4Broadcast(entry))
                    add(entry.broadcast());
        }
    }
    for (const QString &name : options.interfaces) {
        const QNetworkInterface device = QNetworkInterface::interfaceFromName(name);
        if (!device.isValid())
            throw UsageError(QStringLiteral("no network interface '%1'").arg(name));
        bool any = false;
        for (const QNetworkAddressEntry &entry : device.addressEntries())
            if (IsIPv4Broadcast(entry)) {
                add(entry.broadcast());
                any = true;
            }
        if (!any)
            throw UsageError(QStringLiteral("network interface '%1' has no IPv4 broadcast address").arg(name));
    }
    for (const QHostAddress &address : options.broadcasts)
        add(address);
    return destinations;
}

UdpHub::UdpHub() : buffer_(kDatagramBytes, Qt::Uninitialized) {}

UdpHub::~UdpHub()
{
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    if (lockFd_ >= 0)
        ::close(lockFd_); // and the next tolmar may have the port
}

void UdpHub::Open(int waitSeconds, const Interruption *interruption)
{
    // Another tolmar on this machine has the port: wait for it to finish rather than fail. The
    // lock is taken before the port and held until the process ends.
    const QByteArray lockPath = LockPath();
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (lock < 0)
        throw LocalFailure(QStringLiteral("cannot open the lock file %1: %2").arg(QString::fromLocal8Bit(lockPath),
                                                                                  ErrnoText(errno)));
    lockFd_ = lock;
    ::fchmod(lock, 0666); // whatever the umask, for the other users too; only its owner may
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            throw LocalFailure(QStringLiteral("cannot lock %1: %2").arg(QString::fromLocal8Bit(lockPath), ErrnoText(errno)));
        if (waitSeconds <= 0)
            throw LocalFailure(QStringLiteral("another tolmar is running (it holds %1); try again when it has "
                                              "finished, or give --wait SECONDS")
                                   .arg(QString::fromLocal8Bit(lockPath)));
        Console::Progress(QStringLiteral("waiting for another tolmar to finish (up to %1 s)").arg(waitSeconds));
        const QDeadlineTimer deadline{std::chrono::seconds(waitSeconds)};
        bool locked = false;
        while (!locked) {
            QThread::msleep(kLockPollMs);
            QCoreApplication::processEvents();
            if (interruption && interruption->Requested())
                return; // nothing was sent; the run winds down
            locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
            if (!locked && deadline.hasExpired())
                throw LocalFailure(QStringLiteral("another tolmar still runs after %1 s (it holds %2); try again "
                                                  "later, or give a longer --wait")
                                       .arg(waitSeconds)
                                       .arg(QString::fromLocal8Bit(lockPath)));
        }
    }

    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0)
        throw LocalFailure(QStringLiteral("cannot open a UDP socket: %1").arg(ErrnoText(errno)));
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const sockaddr_in any = SocketAddress(INADDR_ANY, kToolUdpPort);
    if (::bind(fd_, reinterpret_cast<const sockaddr *>(&any), sizeof any) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        if (error == EADDRINUSE)
            throw LocalFailure(QStringLiteral("UDP port %1 is in use: the window (tolmar-config) or another tolmar "
                                              "may be running; close it and try again")
                                   .arg(kToolUdpPort));
        throw LocalFailure(QStringLiteral("cannot open UDP port %1: %2").arg(kToolUdpPort).arg(ErrnoText(error)));
    }
    const int size = kReceiveBufferBytes;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    socklen_t length = sizeof receiveBuffer_;
    ::getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, &length);
    // Each datagram then carries the count of those the kernel dropped for want of room.
    ::setsockopt(fd_, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    // Without it the kernel drops a datagram it has no room to send and says it went out; with it
    // sendto says ENOBUFS, and the sender tries again. The errors it also queues (a host or port
    // unreachable) are read off in Read.
    ::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &UdpHub::Read);
}

std::optional<SendError> UdpHub::Send(const QByteArray &datagram, const QHostAddress &to) const
{
    const sockaddr_in address = SocketAddress(to.toIPv4Address(), kModemUdpPort);
    bool retriedAfterEarlierError = false;
    for (;;) {
        const ssize_t sent = ::sendto(fd_, datagram.constData(), datagram.size(), 0,
                                      reinterpret_cast<const sockaddr *>(&address), sizeof address);
        if (sent == datagram.size())
            return std::nullopt;
        if (sent >= 0)
            return SendError{QStringLiteral("the datagram was cut short")};
        const int error = errno;
        if (error == EINTR)
            continue;
        // An error that an earlier datagram's ICMP answer left on the socket is reported by the
        // next send, which then sent nothing: this one goes again, once.
        if (IsErrorFromAnswer(error) && !retriedAfterEarlierError) {
            retriedAfterEarlierError = true;
            continue;
        }
        return SendError{ErrnoText(error), IsNoRoom(error)};
    }
}

QList<std::pair<QHostAddress, SendError>> UdpHub::Find(const QList<QHostAddress> &destinations)
{
    const QByteArray request = SearchRequest();
    QList<std::pair<QHostAddress, SendError>> failures;
    for (const QHostAddress &to : destinations)
        if (const auto error = Send(request, to))
            failures.append({to, *error});
    return failures;
}

std::optional<SendError> UdpHub::SendAuthorizationRequest(const FoundModem &modem, const QByteArray &request,
                                                          std::function<void()> onAnswer)
{
    const quint32 address = AddressValue(modem.values.IP);
    if (auto error = Send(request, QHostAddress(address)))
        return error;
    waiting_.insert(address, std::move(onAnswer));
    return std::nullopt;
}

void UdpHub::Forget(quint32 address) { waiting_.remove(address); }

void UdpHub::AwaitAnswer(const QString &mac, std::function<void(const FoundModem &)> onAnswer)
{
    awaitingAnswer_.insert(mac, std::move(onAnswer));
    if (!researching_) {
        researching_ = new QTimer(this);
        researching_->setInterval(kAnswerTimerIntervalMs);
        connect(researching_, &QTimer::timeout, this, &UdpHub::SearchAgain);
    }
    if (!researching_->isActive()) {
        researching_->start();
        SearchAgain();
    }
}

void UdpHub::ForgetAnswer(const QString &mac) { awaitingAnswer_.remove(mac); }

void UdpHub::SearchAgain()
{
    if (awaitingAnswer_.isEmpty())
        return researching_->stop();
    Find(lastDestinations_); // a destination that fails was told of by the first search
}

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
    // Hundreds of modems answer within moments: empty the socket each time before anything else
    // runs, so that its buffer has room again.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(quint32))];
    for (;;) {
        sockaddr_in from{};
        iovec part{buffer_.data(), static_cast<size_t>(buffer_.size())};
        msghdr message{&from, sizeof from, &part, 1, control, sizeof control, 0};
        const ssize_t size = ::recvmsg(fd_, &message, MSG_DONTWAIT);
        if (size < 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            // The ICMP errors about earlier datagrams wait in a queue of their own, and keep the
            // socket signalled until they are read. The job that sent such a datagram waits on.
            DropQueuedErrors();
            if (IsErrorFromAnswer(error))
                continue; // this call reported one of them: datagrams may be waiting behind it
            return; // nothing more (EAGAIN)
        }
        for (cmsghdr *header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
            if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SO_RXQ_OVFL) {
                quint32 dropped = 0;
                std::memcpy(&dropped, CMSG_DATA(header), sizeof dropped);
                dropped_ = std::max(dropped_, dropped);
            }
        const QByteArray data = QByteArray::fromRawData(buffer_.constData(), size);
        if (IsDiscoveryReply(data))
            TakeDiscoveryReply(QByteArray(data.constData(), data.size()));
        if (IsAuthorizationAnswer(data))
            TakeAuthorizationAnswer(ntohl(from.sin_addr.s_addr));
    }
}

void UdpHub::DropQueuedErrors()
{
    char data[64];
    alignas(cmsghdr) char control[256];
    for (;;) {
        iovec part{data, sizeof data};
        msghdr message{nullptr, 0, &part, 1, control, sizeof control, 0};
        if (::recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0 && errno != EINTR)
            return;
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
    // A repeated answer leaves the modem as already listed.
    const bool changed = known == byMac_.constEnd() || found_[*known].identity != modem.identity;
    if (known == byMac_.constEnd()) {
        byMac_.insert(modem.mac, found_.size());
        found_.append(modem);
    } else if (changed) {
        found_[*known] = modem; // the same modem, as it answers now
    }
    const auto awaiting = awaitingAnswer_.find(modem.mac);
    if (awaiting != awaitingAnswer_.end()) {
        const std::function<void(const FoundModem &)> onAnswer = std::move(awaiting.value());
        awaitingAnswer_.erase(awaiting);
        onAnswer(modem);
    }
    if (changed && onFound)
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

void Discover(UdpHub &hub, const SearchOptions &options, const std::function<bool()> &done,
              const Interruption *interruption)
{
    const QList<QHostAddress> destinations = SearchDestinations(options);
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
    QTimer::singleShot(options.timeoutMs, &loop, &QEventLoop::quit);

    // The first request must reach somewhere; a destination that fails later was told of then. One
    // the kernel had no room for is sent to again shortly, until it goes out.
    hub.SetSearchDestinations(destinations);
    QStringList unreachable;
    QList<QHostAddress> noRoom;
    // Sends to each destination; returns those that failed for good.
    const auto search = [&](const QList<QHostAddress> &to) {
        QStringList failed;
        noRoom.clear();
        for (const auto &[destination, error] : hub.Find(to)) {
            if (error.noRoom)
                noRoom << destination;
            else
                failed << QStringLiteral("%1: %2").arg(destination.toString(), error.text);
        }
        unreachable << failed;
        return failed;
    };
    const auto warn = [](const QStringList &failed) {
        for (const QString &failure : failed)
            Console::Error(QStringLiteral("warning: cannot send the search request to %1; the search goes on "
                                          "through the others")
                               .arg(failure));
    };
    const QStringList failed = search(destinations);
    if (unreachable.size() == destinations.size()) {
        hub.onFound = nullptr;
        throw LocalFailure(QStringLiteral("no route for the search request: %1; name the network with --interface "
                                          "NAME, or a routed subnet's broadcast address with --broadcast ADDRESS")
                               .arg(unreachable.join(QLatin1String("; "))));
    }
    warn(failed);
    QTimer retry;
    QObject::connect(&retry, &QTimer::timeout, &loop, [&] {
        warn(search(QList<QHostAddress>(noRoom)));
        if (noRoom.isEmpty())
            retry.stop();
    });
    if (!noRoom.isEmpty()) {
        Console::Error(QStringLiteral("warning: the search request is not yet sent to %1: %2; trying again")
                           .arg(noRoom.first().toString(), kNoRoomAdvice));
        retry.start(kNoRoomRetryMs);
    }
    // The repeats at equal steps over the first part of the timeout: 3 at 0, 1/4 and 1/2 of it.
    QList<std::shared_ptr<QTimer>> repeats;
    for (int i = 1; i < options.repeat; ++i) {
        auto timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        QObject::connect(timer.get(), &QTimer::timeout, &loop, [&hub, &destinations] { hub.Find(destinations); });
        timer->start(static_cast<int>(static_cast<qint64>(options.timeoutMs) * i / (options.repeat + 1)));
        repeats << timer;
    }
    if (!interruption || !interruption->Requested())
        loop.exec();
    hub.onFound = nullptr;
    if (unreachable.size() + noRoom.size() == destinations.size() && !noRoom.isEmpty())
        throw LocalFailure(QStringLiteral("the search request could not be sent: %1").arg(kNoRoomAdvice));
    if (hub.Dropped() > 0)
        Console::Error(QStringLiteral("warning: the kernel dropped %1 answers to the search for want of room in the "
                                      "socket's buffer; the search's %2 requests make up for it (if modems are "
                                      "missing, give a higher --repeat)")
                           .arg(hub.Dropped())
                           .arg(options.repeat));
}
