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

bool ModemSession::Dispatch(QByteArray &line)
{
    using namespace Keyword;
    if (line.contains(kGprsStatus))
        return false;
    line = DecodeLine(line);
    const QByteArray &decoded = line;

    if (decoded == kLoginAccepted || decoded.startsWith(kStored)) {
        mailbox = decoded;
    } else if (decoded.startsWith(kRebooting)) {
        if (rebootHandler_)
            rebootHandler_();
    } else if (decoded.startsWith(kReadReply)) {
        mailbox = decoded;
    } else if (decoded.startsWith(kCommitted)) {
        mailbox = decoded;
        return true; // the modem commits and restarts: the session ends here
    } else if (decoded == kLoginRefused || decoded.startsWith(kWriteError)) {
        mailbox = decoded;
    }
    return false;
}
