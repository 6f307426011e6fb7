#include "SessionLink.h"

#include "ClientHandleThread.h"
#include "PumpWait.h"
#include "TcpClient.h"

SessionLink::SessionLink(LineHandler onLine, Timings timings)
    : onLine_(std::move(onLine)), timings_(timings), client_(std::make_unique<TcpClient>()),
      self_(std::make_shared<SessionLink *>(this))
{
}

SessionLink::~SessionLink()
{
    self_.reset(); // a reader's pending hand-overs now leave this object alone
    FormClose();
}

void SessionLink::OpenTo(const SessionTarget &target)
{
    // A session left open by a failed write belongs to the modem of that write; a line for
    // another modem must not travel over it.
    if (Connected() && peer_ != target)
        Disconnect();
    if (Connected())
        return;
    try {
        peer_ = target;
        client_->Connect(target.address, target.port, timings_.connectTimeoutMs, timings_.connectSliceMs);
        PumpWait(timings_.settleMs);
        StartReader();
    } catch (...) {
        Disconnect();
        throw;
    }
}

void SessionLink::Write(const QByteArray &bytes) { client_->Write(bytes); }

void SessionLink::StartReader()
{
    const std::weak_ptr<SessionLink *> self = self_;
    const std::shared_ptr<TcpConnection> connection = client_->Connection(); // the reader holds it too
    reader_ = TClientHandleThread::Start(
        connection,
        [self, connection](TClientHandleThread &reader) {
            const auto link = self.lock();
            // A line handed over after its session was closed belongs to a modem the tool has left:
            // it must not act on the peer of a newer session.
            if (!link || (*link)->client_->Connection() != connection) {
                reader.Terminate();
                return;
            }
            if ((*link)->onLine_(reader.line)) {
                reader.Terminate();
                (*link)->CloseSession();
            }
        },
        [self](const std::shared_ptr<TcpConnection> &served) {
            // Only the connection this reader served: a newer one is none of its business.
            if (const auto link = self.lock(); link && (*link)->client_->Connection() == served)
                (*link)->CloseSession();
        });
}

void SessionLink::CloseSession()
{
    if (Connected())
        Disconnect();
}

void SessionLink::Disconnect() { client_->Disconnect(); }

bool SessionLink::Connected() const { return client_->Connected(); }

void SessionLink::FormClose()
{
    try {
        if (Connected()) {
            if (reader_)
                reader_->Terminate();
            Disconnect();
        }
    } catch (...) {
        // the window closes whatever happens here
    }
}

bool SessionLink::ReaderAlive() const { return reader_ && !reader_->Finished(); }
