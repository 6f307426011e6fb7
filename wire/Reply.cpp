/*
 * Sorts each raw TCP line from a modem into a route and a kind after decoding it, and maps kinds
 * back to their keywords. GPRS status lines are recognised raw and never decoded. A line that only
 * begins with the read, stored, write-error or commit keyword is still routed but keeps the
 * Unknown kind.
 */
#include "Reply.h"

#include "Keywords.h"
#include "LineCodec.h"
#include "ReadReply.h"

ReplyLine ClassifyReply(const QByteArray &decoded)
{
    using namespace Keyword;
    // Lines matching no keyword stay Ignored and Unknown, keeping the decoded text.
    ReplyLine reply{ReplyRoute::Ignored, ReplyKind::Unknown, decoded};
    if (decoded == kLoginAccepted) {
        reply = {ReplyRoute::Mailbox, ReplyKind::LoginAccepted, decoded};
    } else if (decoded == kLoginRefused) {
        reply = {ReplyRoute::Mailbox, ReplyKind::LoginRefused, decoded};
    } else if (decoded.startsWith(kReadReply)) {
        reply.route = ReplyRoute::Mailbox;
        // A read reply shorter than 14 bytes still goes to the mailbox, as Unknown.
        if (IsReadReply(decoded))
            reply.kind = ReplyKind::Settings;
    } else if (decoded.startsWith(kStored)) {
        reply.route = ReplyRoute::Mailbox;
        if (decoded == kStored)
            reply.kind = ReplyKind::Stored;
    } else if (decoded.startsWith(kWriteError)) {
        reply.route = ReplyRoute::Mailbox;
        if (decoded == kWriteError)
            reply.kind = ReplyKind::WriteRefused;
    } else if (decoded.startsWith(kCommitted)) {
        reply.route = ReplyRoute::EndsSession;
        if (decoded == kCommitted)
            reply.kind = ReplyKind::Committed;
    } else if (decoded.startsWith(kRebooting)) {
        // Any line beginning with the reboot keyword counts as Rebooting, trailing text or not.
        reply = {ReplyRoute::Reboot, ReplyKind::Rebooting, decoded};
    }
    return reply;
}

ReplyLine ClassifyReplyLine(const QByteArray &rawLine)
{
    // Checked on the raw line because status lines are not encoded; the returned text is empty.
    if (rawLine.contains(Keyword::kGprsStatus))
        return {ReplyRoute::GprsStatus, ReplyKind::Unknown, QByteArray()};
    return ClassifyReply(DecodeLine(rawLine));
}

QString ReplyText(ReplyKind kind)
{
    using namespace Keyword;
    switch (kind) {
    case ReplyKind::Unknown:
        // Unknown has no keyword and falls through to the empty string.
        break;
    case ReplyKind::LoginAccepted:
        return QString::fromLatin1(kLoginAccepted);
    case ReplyKind::LoginRefused:
        return QString::fromLatin1(kLoginRefused);
    case ReplyKind::Settings:
        return QString::fromLatin1(kReadReply);
    case ReplyKind::Stored:
        return QString::fromLatin1(kStored);
    case ReplyKind::WriteRefused:
        return QString::fromLatin1(kWriteError);
    case ReplyKind::Committed:
        return QString::fromLatin1(kCommitted);
    case ReplyKind::Rebooting:
        return QString::fromLatin1(kRebooting);
    case ReplyKind::AuthorizationAnswer:
        return QString::fromLatin1(kAuthorizationAnswer);
    }
    return QString();
}

QByteArray SearchRequest() { return Keyword::kSearchRequest; }

bool IsDiscoveryReply(const QByteArray &datagram) { return datagram.contains(Keyword::kDiscoveryReply); }

bool IsAuthorizationAnswer(const QByteArray &datagram) { return datagram.contains(Keyword::kAuthorizationAnswer); }
