#pragma once

#include "ModemView.h"
#include "Reply.h"
#include "SessionLink.h"

#include <QByteArray>
#include <functional>

// The session with one modem as the operations use it: lines are scrambled on the way out,
// decoded on the way in and sorted by the reply dispatch into the Reply mailbox. Everything here
// runs on the user-interface thread.
class ModemSession {
public:
    explicit ModemSession(ModemView &view);

    // Called by the dispatch for a line beginning with "REBOOT".
    void SetRebootHandler(std::function<void()> handler) { rebootHandler_ = std::move(handler); }

    // Sends the line to the target only (a session to another modem is closed first), opening the
    // session when none is open; encodes the payload and appends LF. Returns 0 when written, 1 when
    // no session could be opened: the operator has then been told and the progress bar reset. A
    // write error on an open session is raised to the caller.
    int SendLine(const SessionTarget &target, const QByteArray &payload);

    void CloseSession() { link_.CloseSession(); }
    void Disconnect() { link_.Disconnect(); }
    bool Connected() const { return link_.Connected(); }
    SessionTarget Peer() const { return link_.Peer(); }
    void FormClose() { link_.FormClose(); }
    bool ReaderAlive() const { return link_.ReaderAlive(); }

    // The last accepted reply line, decoded. The operations empty or overwrite it before they send.
    QByteArray mailbox;

    // For tests: the reply dispatch of one line as a reader received it, with no reader to stop.
    void DispatchForTest(const QByteArray &rawLine);

private:
    // The reply dispatch of a line (decoded in place); true when the reader should stop.
    bool Dispatch(QByteArray &line);

    ModemView &view_;
    std::function<void()> rebootHandler_;
    SessionLink link_;
};
