#pragma once

#include "ModemView.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class TcpClient;
class TClientHandleThread;

// The modem a line is meant for: its device address text and ModemPort.
struct SessionTarget {
    QString host;
    int port = 0;
    bool operator==(const SessionTarget &) const = default;
};

// The TCP session with one modem (IdTCPClient1), its reader thread, the reply dispatch and the
// Reply mailbox. Everything here is called on the user-interface thread.
class SessionLink {
public:
    explicit SessionLink(ModemView &view);
    ~SessionLink();
    SessionLink(const SessionLink &) = delete;
    SessionLink &operator=(const SessionLink &) = delete;

    // Called by the dispatch for a line beginning with "REBOOT".
    void SetRebootHandler(std::function<void()> handler);

    // Sends the line to the target only: a session open to any other modem is closed first. Opens
    // the session when none is open (5000 ms connect, then a 1000 ms pump-wait, then a new reader),
    // encodes the payload, appends LF and writes it. Returns 0 when written, 1 when no session
    // could be opened (the operator has been told, the progress bar reset). A write error on an
    // open session is raised to the caller.
    int SendLine(const SessionTarget &target, const QByteArray &payload);

    // Disconnect when Connected, else nothing.
    void CloseSession();
    void Disconnect();
    bool Connected() const;

    // The window's close: stop the reader and disconnect, ignoring every error, without waiting.
    void FormClose();

    // The last accepted reply line, decoded. The operations empty or overwrite it before they send.
    QByteArray mailbox;

    // For tests and diagnostics: whether a reader thread is alive.
    bool ReaderAlive() const;

    // For tests: the reply dispatch of one line as a reader received it, with no reader to stop.
    void DispatchForTest(const QByteArray &rawLine);

private:
    // The reply dispatch of a line in a reader's field (decoded in place); the reader, when there
    // is one, is told to stop on "RESETOK".
    void Dispatch(QByteArray &line, TClientHandleThread *reader);
    void StartReader();

    ModemView &view_;
    SessionTarget peer_; // where the open session goes
    std::function<void()> rebootHandler_;
    std::unique_ptr<TcpClient> client_;
    std::shared_ptr<TClientHandleThread> reader_;
    // Hand-overs of a reader check it before they touch this object, which may be gone by then.
    std::shared_ptr<SessionLink *> self_;
};
