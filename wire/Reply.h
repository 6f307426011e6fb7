#pragma once

#include <QByteArray>
#include <QString>

// What a modem's reply line says, compared in one place: each kind is one exact reply.
enum class ReplyKind {
    Unknown,       // no reply any step waits for
    LoginAccepted, // "PACCGAR"
    LoginRefused,  // "PERROR"
    Settings,      // "RMEM" with the ten object bytes
    Stored,        // "WSUCCES": a write frame taken
    WriteRefused,  // "R/W_ERROR"
    Committed,     // "RESETOK"
    Rebooting,     // "REBOOT": the modem restarts into its loader
    AuthorizationAnswer, // "SETC", over UDP: see IsAuthorizationAnswer
};

// What the session does with a line as its reader received it.
enum class ReplyRoute {
    GprsStatus,  // a status line of the modem's GPRS channel: not decoded, not a reply
    Ignored,     // decoded, but no reply anybody waits for
    Mailbox,     // a reply for the waiting step
    Reboot,      // the modem restarts into its loader
    EndsSession, // a reply for the waiting step, after which the modem ends the session
};

struct ReplyLine {
    ReplyRoute route;
    ReplyKind kind;
    QByteArray decoded; // empty for a GPRS status line
};

// The kind and route of a decoded reply. The route goes by the line's beginning, the kind by the
// whole reply: "WSUCCES2" reaches the mailbox, but only "WSUCCES" is a stored frame.
ReplyLine ClassifyReply(const QByteArray &decoded);

// The same for one line as a reader received it (without its LF): GPRS status lines stay as they
// are, every other line is decoded first.
ReplyLine ClassifyReplyLine(const QByteArray &rawLine);

// The reply a kind stands for, as the modem sends it, for messages to the operator: empty for
// Unknown.
QString ReplyText(ReplyKind kind);

// The datagrams on the modems' UDP port and back.
QByteArray SearchRequest();
bool IsDiscoveryReply(const QByteArray &datagram);
bool IsAuthorizationAnswer(const QByteArray &datagram);
