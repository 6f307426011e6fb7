#include "SessionLink.h"

#include "ClientHandleThread.h"
#include "Errors.h"
#include "LineCodec.h"
#include "PumpWait.h"
#include "TcpClient.h"

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr uint32_t kSettleAfterConnectMs = 1000;

} // namespace

SessionLink::SessionLink(ModemView &view)
    : view_(view), client_(std::make_unique<TcpClient>()), self_(std::make_shared<SessionLink *>(this))
{
}

SessionLink::~SessionLink()
{
    self_.reset(); // a reader's pending hand-overs now leave this object alone
    FormClose();
}

void SessionLink::SetRebootHandler(std::function<void()> handler) { rebootHandler_ = std::move(handler); }

int SessionLink::SendLine(const SessionTarget &target, const QByteArray &payload)
{
    // A session left open by a failed write belongs to the modem of that write; a line for
    // another modem must not travel over it.
    if (Connected() && peer_ != target)
        Disconnect();
    if (!Connected()) {
        try {
            peer_ = target;
            client_->Connect(target.host, target.port, kConnectTimeoutMs);
            PumpWait(kSettleAfterConnectMs);
            StartReader();
        } catch (const std::exception &error) {
            view_.ShowMessage({QStringLiteral("Information"),
                               QStringLiteral("Невозможно создать подключение. Причина:\r") + ErrorMessage(error),
                               MessageIcon::Information, MessageButtons::Ok});
            Disconnect();
            view_.ProgressBar().Reset();
            return 1;
        }
    }
    client_->Write(EncodeLine(payload) + '\n');
    return 0;
}

void SessionLink::StartReader()
{
    const std::weak_ptr<SessionLink *> self = self_;
    reader_ = TClientHandleThread::Start(
        client_->Connection(),
        [self](TClientHandleThread &reader) {
            if (const auto link = self.lock())
                (*link)->Dispatch(reader.line, &reader);
        },
        [self](const std::shared_ptr<TcpConnection> &served) {
            // Only the connection this reader served: a newer one is none of its business.
            if (const auto link = self.lock(); link && (*link)->client_->Connection() == served)
                (*link)->CloseSession();
        });
}

void SessionLink::DispatchForTest(const QByteArray &rawLine)
{
    QByteArray line = rawLine;
    Dispatch(line, nullptr);
}

void SessionLink::Dispatch(QByteArray &line, TClientHandleThread *reader)
{
    // Status lines of the modem's GPRS channel are not replies; they are not even decoded.
    if (line.contains("GPRS"))
        return;
    line = DecodeLine(line);
    const QByteArray &decoded = line;

    if (decoded == "PACCGAR" || decoded.startsWith("WSUCCES")) {
        mailbox = decoded;
    } else if (decoded.startsWith("REBOOT")) {
        if (rebootHandler_)
            rebootHandler_();
    } else if (decoded.startsWith("RMEM")) {
        mailbox = decoded;
    } else if (decoded.startsWith("RESETOK")) {
        mailbox = decoded;
        if (reader)
            reader->Terminate();
        CloseSession();
    } else if (decoded == "PERROR" || decoded.startsWith("R/W_ERROR")) {
        mailbox = decoded;
    }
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
