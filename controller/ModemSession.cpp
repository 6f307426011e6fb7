/*
 * Wraps the session link with encoding on the way out and a reply dispatch that the link calls for
 * each received line. The dispatch's return value decides whether the reader goes on: only an
 * EndsSession reply stops it, and it leaves that line in the mailbox.
 */
#include "ModemSession.h"

#include "Errors.h"
#include "Exchanges.h"
#include "LineCodec.h"

ModemSession::ModemSession(ModemView &view)
    : view_(view), link_([this](QByteArray &line) { return Dispatch(line); }, {kConnectTimeoutMs, kConnectSliceMs, kSettleAfterConnectMs})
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
        return 1;
    }
    link_.Write(EncodeLine(payload) + '\n');
    return 0;
}

void ModemSession::DispatchForTest(const QByteArray &rawLine)
{
    QByteArray line = rawLine;
    // When the dispatch asks the reader to stop, this path closes the session instead.
    if (Dispatch(line))
        link_.CloseSession();
}

bool ModemSession::Dispatch(QByteArray &line)
{
    ReplyLine reply = ClassifyReplyLine(line);
    // A GPRS status line is neither decoded nor stored, so it never replaces a reply already
    // waiting in the mailbox.
    if (reply.route == ReplyRoute::GprsStatus)
        return false;
    line = std::move(reply.decoded);
    switch (reply.route) {
    case ReplyRoute::Mailbox:
        mailbox = line;
        break;
    case ReplyRoute::Reboot:
        if (rebootHandler_)
            rebootHandler_();
        break;
    case ReplyRoute::EndsSession:
        mailbox = line;
        return true; // the modem commits and restarts: the session ends here
    case ReplyRoute::GprsStatus:
    case ReplyRoute::Ignored:
        break;
    }
    return false;
}
