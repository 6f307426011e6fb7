#pragma once

#include "LineAssembler.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

// One TCP connection to a modem: the socket, the closed flag and the input buffer. The client and
// the connection's reader thread share it, so it outlives whichever of them lets go last. "Closing"
// the socket shuts it down in both directions, which ends a reader's wait at once; the descriptor
// itself is released only with the last owner, so its number cannot be reused under the reader.
class TcpConnection {
public:
    explicit TcpConnection(int socket);
    ~TcpConnection();
    TcpConnection(const TcpConnection &) = delete;
    TcpConnection &operator=(const TcpConnection &) = delete;

    // True while the socket is open. A close by the peer that a read has seen closes it first.
    bool Connected();

    // Reads one line ending in LF (one CR before the LF is dropped) of at most 255 bytes, the CR
    // counted. Waits for data 3000 ms at a time for as long as it takes; a quiet connection is not
    // an error. Raises "Max line length exceeded.", "Connection Closed Gracefully.", "Not Connected"
    // or a socket error. Returns an empty line when the peer closes with a partial line buffered.
    // Called on the reader thread only.
    QByteArray ReadLine();

private:
    friend class TcpClient;

    void CloseSocket();
    bool SocketOpen() const { return socketOpen_; }
    bool HasBufferedBytes();

    const int socket_;
    std::atomic<bool> socketOpen_{true};
    std::atomic<bool> closed_{false};    // the peer has closed or the tool has disconnected
    std::atomic<bool> discarded_{false}; // Disconnect has let go of this connection
    std::mutex bufferMutex_;             // the lines are filled by the reader; Write peeks at them
    LineAssembler lines_;
};

// IdTCPClient1: the tool's one TCP client. At most one connection exists at a time; Connect makes a
// new one, Disconnect lets go of it. Called on the user-interface thread.
class TcpClient {
public:
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient &) = delete;
    TcpClient &operator=(const TcpClient &) = delete;

    // Connects to address:port (host byte order) from any local address and port. The attempt runs while the
    // user-interface thread waits in slices of sliceMs, processing its events, at least one slice and at
    // most timeoutMs. Raises "Connect timed out.", "Cannot allocate socket." or a socket error such
    // as "Socket Error # 10061\r\nConnection refused."; the socket is closed on every error.
    void Connect(quint32 address, quint16 port, int timeoutMs, int sliceMs);

    // Sends all bytes, processing pending events once after each send call. Raises "Not Connected",
    // "Connection Closed Gracefully.", "Disconnected." or a socket error.
    void Write(const QByteArray &bytes);

    // Closes the connection and lets go of it; nothing happens when there is none.
    void Disconnect();
    bool Connected();

    // The current connection, for its reader; empty after Disconnect.
    std::shared_ptr<TcpConnection> Connection() const { return connection_; }


private:
    std::shared_ptr<TcpConnection> connection_;
};
