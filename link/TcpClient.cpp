#include "TcpClient.h"

#include "HandOver.h"
#include "PumpWait.h"
#include "TransportErrors.h"
#include "UdpEndpoint.h"

#include <QCoreApplication>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kReadWaitMs = 3000;
constexpr size_t kReceiveSize = 32768;

// Errors after which the socket is of no more use.
bool ConnectionLost(int posixErrno)
{
    const int number = SocketErrorNumber(posixErrno);
    return number == 10053 || number == 10054 || number == 10058;
}

TransportError ClosedGracefully() { return TransportError(QStringLiteral("Connection Closed Gracefully.")); }
TransportError NotConnected() { return TransportError(QStringLiteral("Not Connected")); }
TransportError Disconnected() { return TransportError(QStringLiteral("Disconnected.")); }

} // namespace

TcpConnection::TcpConnection(int socket) : socket_(socket) {}

TcpConnection::~TcpConnection() { ::close(socket_); }

void TcpConnection::CloseSocket()
{
    // Shutting down both directions wakes a reader blocked in poll or recv on this socket.
    if (socketOpen_.exchange(false))
        ::shutdown(socket_, SHUT_RDWR);
}

bool TcpConnection::HasBufferedBytes()
{
    std::lock_guard lock(bufferMutex_);
    return lines_.HasBufferedBytes();
}

bool TcpConnection::Connected()
{
    if (closed_ && socketOpen_)
        CloseSocket();
    return socketOpen_;
}

QByteArray TcpConnection::ReadLine()
{
    std::vector<char> chunk(kReceiveSize);
    for (;;) {
        // What a disconnected connection still holds is never read.
        if (discarded_)
            throw NotConnected();
        {
            std::lock_guard lock(bufferMutex_);
            QByteArray line;
            if (lines_.TakeLine(line))
                return line;
        }
        if (closed_ || !socketOpen_)
            throw ClosedGracefully();

        pollfd waitFor{socket_, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, kReadWaitMs);
        if (ready == 0 || !socketOpen_)
            continue; // quiet, or closed under the wait: the checks above decide
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw SocketError(errno);
        }

        const ssize_t received = ::recv(socket_, chunk.data(), chunk.size(), 0);
        if (received > 0) {
            std::lock_guard lock(bufferMutex_);
            lines_.Append(chunk.data(), received);
            continue;
        }
        if (received == 0) {
            if (!socketOpen_)
                continue;
            closed_ = true; // the peer has closed
            CloseSocket();
            if (!HasBufferedBytes())
                throw ClosedGracefully();
            return QByteArray();
        }
        const int error = errno;
        if (error == EINTR || error == EAGAIN || !socketOpen_)
            continue;
        const int number = SocketErrorNumber(error);
        if (number == 10053 || number == 10058) {
            CloseSocket();
            if (HasBufferedBytes())
                return QByteArray();
        }
        throw SocketError(error);
    }
}

TcpClient::~TcpClient() { Disconnect(); }

void TcpClient::Connect(quint32 address, quint16 port, int timeoutMs, int sliceMs)
{
    BusyWaitScope busy;
    if (connection_)
        connection_->CloseSocket();

    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        throw TransportError(QStringLiteral("Cannot allocate socket."));
    // A fresh connection: nothing of an earlier one can be read on it. It counts as connected
    // while the attempt is still under way.
    const auto connection = std::make_shared<TcpConnection>(socket);
    connection_ = connection;
    try {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(socket, reinterpret_cast<sockaddr *>(&local), sizeof local) < 0)
            throw SocketError(errno);

        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_addr.s_addr = htonl(address);
        remote.sin_port = htons(port);
        int attemptError = 0;
        if (::connect(socket, reinterpret_cast<sockaddr *>(&remote), sizeof remote) < 0 && errno != EINPROGRESS)
            attemptError = errno;

        // The attempt runs in the kernel while this thread keeps the window alive; even a fast
        // connect takes one slice.
        const int slices = std::max(1, (timeoutMs + sliceMs - 1) / sliceMs);
        bool finished = false;
        for (int slice = 0; slice < slices && !finished; ++slice) {
            PumpWait(static_cast<uint32_t>(sliceMs));
            if (!connection->SocketOpen())
                return; // disconnected under the attempt: nothing to report, later use fails
            if (attemptError) {
                finished = true;
                break;
            }
            pollfd writable{socket, POLLOUT, 0};
            if (::poll(&writable, 1, 0) > 0) {
                socklen_t length = sizeof attemptError;
                ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &attemptError, &length);
                finished = true;
            }
        }
        if (!finished)
            throw TransportError(QStringLiteral("Connect timed out."));
        if (attemptError)
            throw SocketError(attemptError);
        // From here on sends and receives block; the reader waits with poll.
        ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) & ~O_NONBLOCK);
    } catch (...) {
        connection->CloseSocket();
        throw;
    }
}

void TcpClient::Write(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // Events processed after a send may disconnect; this copy keeps the socket valid meanwhile.
    const std::shared_ptr<TcpConnection> connection = connection_;
    if (!connection)
        throw NotConnected();
    if (connection->closed_ || !connection->SocketOpen())
        throw ClosedGracefully();

    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (!connection->SocketOpen())
            throw Disconnected();
        // MSG_NOSIGNAL: a peer that has gone must give an error, not SIGPIPE.
        const ssize_t n = ::send(connection->socket_, bytes.constData() + sent,
                                 static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        const int error = errno;
        if (OnUiThread()) {
            BusyWaitScope busy;
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n == 0) {
            connection->closed_ = true;
            connection->CloseSocket();
            throw connection->HasBufferedBytes() ? Disconnected() : ClosedGracefully();
        }
        if (error == EINTR)
            continue;
        if (!connection->SocketOpen())
            throw Disconnected();
        if (ConnectionLost(error))
            connection->CloseSocket();
        throw SocketError(error);
    }
}

void TcpClient::Disconnect()
{
    if (!connection_)
        return;
    const std::shared_ptr<TcpConnection> connection = std::move(connection_);
    connection->discarded_ = true;
    connection->closed_ = true;
    connection->CloseSocket();
}

bool TcpClient::Connected() { return connection_ && connection_->Connected(); }
