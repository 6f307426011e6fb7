/*
 * Runs one UDP socket bound on all interfaces at a given local port, with broadcast enabled and a
 * listener thread that passes each received datagram through HandOver to the handler. The
 * listener's state is shared between the endpoint and its thread, so the socket and wake pipe
 * close only when both have let go. SendTo activates the endpoint on first use. Deactivate sets
 * the stop flag and writes a byte to the wake pipe to end the listener's poll. It then either
 * waits for the thread or, when called from inside a hand-over, detaches it. ResolveHost turns a
 * host text into an IPv4 address.
 */
#include "UdpEndpoint.h"

#include "HandOver.h"
#include "TransportErrors.h"

#include <QCoreApplication>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <vector>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
// Largest datagram delivered. Because of MSG_TRUNC, longer datagrams are seen at their full length
// and dropped.
constexpr int kBufferSize = 8192;
// The poll timeout makes the stop flag get rechecked at least once a second.
constexpr int kListenerWaitMs = 1000;
} // namespace

struct UdpEndpoint::Listener {
    int socket = -1;
    // Deactivate writes one byte to wake[1], which makes wake[0] readable and ends the listener's
    // poll early.
    int wake[2] = {-1, -1};
    std::atomic<bool> stop{false};
    // Set while the handler runs, so that a Deactivate from inside it detaches instead of waiting
    // on a thread that cannot finish until the handler returns.
    std::atomic<bool> inHandOver{false};
    // Set by the thread as its last step; Deactivate waits for it before joining.
    std::atomic<bool> finished{false};
    std::thread thread;

    ~Listener()
    {
        // The last owner closes: the user-interface thread after joining, or a detached listener
        // when it ends. So a socket number is never reused while this listener may still use it.
        if (socket >= 0)
            ::close(socket);
        for (int fd : wake)
            if (fd >= 0)
                ::close(fd);
    }

    // Takes the shared pointer by value, so the thread co-owns the Listener for as long as it
    // runs.
    static void Run(std::shared_ptr<Listener> self, ReadHandler onRead)
    {
        std::vector<char> buffer(kBufferSize);
        while (!self->stop) {
            pollfd fds[2] = {{self->socket, POLLIN, 0}, {self->wake[0], POLLIN, 0}};
            // A timeout, a poll error or a stop request all go back to the stop check.
            if (::poll(fds, 2, kListenerWaitMs) <= 0 || self->stop)
                continue;
            // Only the wake pipe fired, so there is nothing to receive.
            if (!(fds[0].revents & POLLIN))
                continue;
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            // With MSG_TRUNC the returned length is the datagram's real size. For example, a
            // 9000-byte datagram returns 9000, which is over 8192, so it is skipped.
            const ssize_t n = ::recvfrom(self->socket, buffer.data(), buffer.size(), MSG_TRUNC,
                                         reinterpret_cast<sockaddr *>(&from), &fromLength);
            if (n < 0 || n > kBufferSize || self->stop)
                continue; // receive errors and datagrams over the buffer size are dropped
            const QByteArray datagram(buffer.data(), n);
            try {
                HandOver([&] {
                    self->inHandOver = true;
                    // Clears inHandOver on a normal return and also when onRead throws.
                    struct Clear {
                        Listener *l;
                        ~Clear() { l->inHandOver = false; }
                    } clear{self.get()};
                    onRead(datagram);
                });
            } catch (...) {
                // an error escaping the handler is dropped; the listener goes on
            }
        }
        self->finished = true;
    }
};

UdpEndpoint::UdpEndpoint(ReadHandler onRead, quint16 localPort)
    : onRead_(std::move(onRead)), localPort_(localPort)
{
}

UdpEndpoint::~UdpEndpoint() { Deactivate(); }

// If a step fails, the local pointer's Listener destructor closes whatever was opened and
// listener_ stays empty, so the next send tries again.
void UdpEndpoint::Activate()
{
    auto listener = std::make_shared<Listener>();
    listener->socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (listener->socket < 0)
        throw TransportError(QStringLiteral("Cannot allocate socket."));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(localPort_);
    if (::bind(listener->socket, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0) {
        if (errno == EADDRINUSE)
            throw TransportError(
                QStringLiteral("Could not bind socket. Address and port are already in use."));
        throw SocketError(errno);
    }
    const int on = 1;
    // Needed for sends to INADDR_BROADCAST; without it Linux refuses them with EACCES.
    if (::setsockopt(listener->socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0)
        throw SocketError(errno);
    if (::pipe2(listener->wake, O_CLOEXEC) < 0)
        throw SocketError(errno);
    listener->thread = std::thread(&Listener::Run, listener, onRead_);
    listener_ = std::move(listener);
}

void UdpEndpoint::Deactivate()
{
    if (!listener_)
        return;
    // listener_ is emptied first, so Active() reads false and a nested Deactivate returns at once.
    std::shared_ptr<Listener> listener = std::move(listener_);
    listener->stop = true;
    const char wake = 1;
    // The result is ignored because the one-second poll timeout ends the wait anyway.
    [[maybe_unused]] ssize_t ignored = ::write(listener->wake[1], &wake, 1);
    ::shutdown(listener->socket, SHUT_WR);
    // Waiting here would never end. The detached thread owns the Listener and closes the socket
    // when it finishes.
    if (listener->inHandOver) {
        listener->thread.detach();
        return;
    }
    while (!listener->finished) {
        // A datagram the listener has already handed over is still delivered.
        if (OnUiThread())
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reached only after finished is set, so the join returns promptly.
    listener->thread.join();
}

void UdpEndpoint::Broadcast(const QByteArray &data, quint16 port)
{
    SendTo(INADDR_BROADCAST, port, data);
}

void UdpEndpoint::Send(const QString &host, quint16 port, const QByteArray &data)
{
    SendTo(ResolveHost(host), port, data);
}

// Sends from the listener's own socket, so replies to the local port arrive where it reads. Any
// activation error is raised before anything is sent.
void UdpEndpoint::SendTo(quint32 address, quint16 port, const QByteArray &data)
{
    if (!listener_)
        Activate();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    const ssize_t sent = ::sendto(listener_->socket, data.constData(), data.size(), 0,
                                  reinterpret_cast<sockaddr *>(&to), sizeof to);
    if (sent < 0) {
        if (errno == EMSGSIZE)
            throw TransportError(QStringLiteral("Package Size Too Big."));
        throw SocketError(errno);
    }
    if (sent < data.size())
        throw TransportError(QStringLiteral("Not all bytes sent."));
}

quint32 ResolveHost(const QString &host)
{
    if (host.compare(QLatin1String("LOCALHOST"), Qt::CaseInsensitive) == 0)
        return INADDR_LOOPBACK;
    const QStringList parts = host.split(QLatin1Char('.'));
    // Only exactly four dot-separated parts are tried as a dotted quad; "1.2.3" goes to the
    // lookup.
    if (parts.size() == 4) {
        quint32 address = 0;
        bool dotted = true;
        for (const QString &part : parts) {
            bool ok = false;
            const uint value = part.toUInt(&ok);
            // Each part must be one to three digits and at most 255. For example, "010" is
            // accepted as 10, while "256" or "1234" sends the whole host to the lookup.
            const bool digitsOnly = !part.isEmpty() && part.size() <= 3 &&
                                    std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); });
            if (!ok || !digitsOnly || value > 255) {
                dotted = false;
                break;
            }
            address = address << 8 | value;
        }
        if (dotted)
            return address;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo *result = nullptr;
    // Any lookup failure, or an empty result, is reported as host not found; otherwise the first
    // result is used.
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &result) != 0 || !result)
        throw TransportError(QStringLiteral("Socket Error # %1\r\n%2")
                                 .arg(kHostNotFound)
                                 .arg(SocketErrorText(kHostNotFound)));
    const quint32 address = ntohl(reinterpret_cast<sockaddr_in *>(result->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(result);
    return address;
}
