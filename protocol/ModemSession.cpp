/*
 * Sends one encoded, newline-terminated line per call over a link opened to the target. Each
 * received line is classified and dispatched. Awaited replies are kept in mailbox for the polling
 * callers, a reboot runs the registered handler, and a commit ends the session.
 */
#include "ModemSession.h"

#include "Errors.h"
#include "Keywords.h"
#include "LineCodec.h"

ModemSession::ModemSession(ModemView &view)
    : view_(view), link_([this](QByteArray &line) { return Dispatch(line); })
{
}

int ModemSession::SendLine(const SessionTarget &target, const QByteArray &payload)
{
    try {
        link_.OpenTo(target);
    } catch (const std::exception &error) {
        view_.ShowMessage({QStringLiteral("Information"),
                           QStringLiteral("Невозможно создать подключение. Причина:\r") + ErrorMessage(error),
                           MessageIcon::Information, MessageButtons::Ok});
        view_.ProgressBar().Reset();
        // Returns 1 after showing the reason and resetting the bar, so callers only abandon their
        // operation without reporting it again. A return of 0 means the line was written.
        return 1;
    }
    link_.Write(EncodeLine(payload) + '\n');
    return 0;
}

void ModemSession::DispatchForTest(const QByteArray &rawLine)
{
    QByteArray line = rawLine;
    if (Dispatch(line))
        link_.CloseSession();
}

ReplyLine ClassifyReplyLine(const QByteArray &rawLine)
{
    using namespace Keyword;
    // GPRS status is spotted in the raw line and never decoded. Every other line is decoded once
    // and matched by exact text or by prefix.
    if (rawLine.contains(kGprsStatus))
        return {ReplyKind::GprsStatus, QByteArray()};
    ReplyLine reply{ReplyKind::Other, DecodeLine(rawLine)};
    const QByteArray &decoded = reply.decoded;
    if (decoded == kLoginAccepted || decoded.startsWith(kStored))
        reply.kind = ReplyKind::Mailbox;
    else if (decoded.startsWith(kRebooting))
        reply.kind = ReplyKind::Reboot;
    else if (decoded.startsWith(kReadReply))
        reply.kind = ReplyKind::Mailbox;
    else if (decoded.startsWith(kCommitted))
        reply.kind = ReplyKind::Committed;
    else if (decoded == kLoginRefused || decoded.startsWith(kWriteError))
        reply.kind = ReplyKind::Mailbox;
    return reply;
}

// Returns true only for a commit reply, on which the caller closes the session, as DispatchForTest
// does. A GPRS status line leaves the caller's line untouched. Every other line is replaced by its
// decoded text.
bool ModemSession::Dispatch(QByteArray &line)
{
    ReplyLine reply = ClassifyReplyLine(line);
    if (reply.kind == ReplyKind::GprsStatus)
        return false;
    line = std::move(reply.decoded);
    switch (reply.kind) {
    case ReplyKind::Mailbox:
        mailbox = line;
        break;
    case ReplyKind::Reboot:
        if (rebootHandler_)
            rebootHandler_();
        break;
    case ReplyKind::Committed:
        mailbox = line;
        return true; // the modem commits and restarts: the session ends here
    case ReplyKind::GprsStatus:
    case ReplyKind::Other:
        break;
    }
    return false;
}
