#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class TcpClient;
class TClientHandleThread;

// The peer of a session: the modem's IPv4 address (host byte order) and its TCP port.
struct SessionTarget {
    quint32 address = 0;
    quint16 port = 0;
    bool operator==(const SessionTarget &) const = default;
};

// The TCP session with one modem (IdTCPClient1) and its reader thread. It carries raw lines: what
// they mean is the business of the layer above. Everything here is called on the user-interface
// thread, and so is the line handler.
class SessionLink {
public:
    // Runs for each line the reader has received, with the line in the reader's own field (the
    // handler may replace it); returns true when the reader should stop after it.
    using LineHandler = std::function<bool(QByteArray &line)>;

    // How long a connect may take, the slices it is waited for in, and how long a new session
    // settles before its first line.
    struct Timings {
        int connectTimeoutMs;
        int connectSliceMs;
        uint32_t settleMs;
    };

    SessionLink(LineHandler onLine, Timings timings);
    ~SessionLink();
    SessionLink(const SessionLink &) = delete;
    SessionLink &operator=(const SessionLink &) = delete;

    // Makes sure a session to the target is open: a session to any other peer is closed first;
    // when none is open, connects, pump-waits while the session settles and starts a new reader. Raises the
    // connect error, with no session left open.
    void OpenTo(const SessionTarget &target);

    // Writes the bytes on the open session; raises a write error.
    void Write(const QByteArray &bytes);

    // Disconnect when Connected, else nothing.
    void CloseSession();
    void Disconnect();
    bool Connected() const;
    // The peer of the open session, or of the last one opened.
    SessionTarget Peer() const { return peer_; }

    // The window's close: stop the reader and disconnect, ignoring every error, without waiting.
    void FormClose();

    // For tests and diagnostics: whether a reader thread is alive.
    bool ReaderAlive() const;

private:
    void StartReader();

    LineHandler onLine_;
    Timings timings_;
    std::unique_ptr<TcpClient> client_;
    SessionTarget peer_; // where the open session goes
    std::shared_ptr<TClientHandleThread> reader_;
    // Hand-overs of a reader check it before they touch this object, which may be gone by then.
    std::shared_ptr<SessionLink *> self_;
};
