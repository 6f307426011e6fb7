#pragma once

#include "Reply.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <span>

// The conversation with a modem as data: each exchange is a table of steps, and both front ends
// run the same tables, the window with its pump-waits and the command line event-driven. The
// sequence and the waits are the only ones known to work with the modems in the field.

// The search and the wait for the authorization answer are paced by a one-second timer and end on
// its sixth event.
inline constexpr int kAnswerTimerIntervalMs = 1000;
inline constexpr int kAnswerTimerTicks = 5; // events that only step the progress bar
inline constexpr int kAnswerWaitMs = (kAnswerTimerTicks + 1) * kAnswerTimerIntervalMs;

// A modem answers a search within milliseconds of the others: a second modem announcing the same
// address is heard within this once the modems looked for have answered.
inline constexpr int kSecondAnswerMs = 500;

// Every TCP session: the connect may take this long, and the first line goes out only after the
// session has settled. The connect is waited for in slices, so even a fast one takes a whole slice.
inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr int kConnectSliceMs = 125;
inline constexpr int kSettleAfterConnectMs = 1000;

// How long after a connect that took connectMs the first line goes out: the rest of its last slice,
// then the settle.
constexpr int FirstLineDelayMs(int connectMs)
{
    const int slices = connectMs <= 0 ? 1 : (connectMs + kConnectSliceMs - 1) / kConnectSliceMs;
    return slices * kConnectSliceMs - connectMs + kSettleAfterConnectMs;
}
static_assert(FirstLineDelayMs(0) == 1125 && FirstLineDelayMs(125) == 1000 && FirstLineDelayMs(126) == 1124);

// What a step sends.
enum class Request {
    AuthorizationRequest, // "SETT" with the modem's identity, over UDP
    Login,                // the user name and password
    ReadObjectData,       // the ten object bytes at address 167
    WriteFrame,           // one frame of the settings image; the step runs once per frame
    Commit,               // "S": the modem stores the image and restarts
    BootRequest,          // the modem restarts into its loader
};

// Which session a step's request travels on.
enum class SessionUse {
    Datagram, // none: UDP
    Open,     // the open session to the modem, or a new one (connect, then settle) when none is open
    Fresh,    // a new session: an open one is closed first
};

struct Step {
    Request request;
    SessionUse session;
    int pauseBeforeMs;                 // waited before the session is opened and the request sent
    ReplyKind accept;                  // the reply that completes the step
    std::optional<ReplyKind> refuse;   // the reply that ends the exchange as refused
    int tries;                         // the reply is looked for every interval, this many times
    int intervalMs;
    const char *stage;                 // what the step is doing, for progress displays

    int WaitMs() const { return tries * intervalMs; }
};

struct Exchange {
    std::span<const Step> steps;
    bool closesSession; // the session is closed once the exchange ends, however it ends
};

namespace Exchanges {

// "SETT" and its "SETC", which may come by the sixth event of the timer.
extern const Exchange kAuthorization;
// The login and the read of the object data, on a session of their own.
extern const Exchange kReadBack;
// The settings image in acknowledged frames, then the commit.
extern const Exchange kWrite;
// The boot request, on a new session; the window takes "REBOOT" whenever it comes, the command
// line waits for it as long as the step says.
extern const Exchange kBoot;

} // namespace Exchanges

// What the requests carry beyond their fixed bytes.
struct RequestData {
    QByteArray identity; // the modem's discovery reply after its first four bytes
    QString user;
    QString password;
    QByteArray image;    // the settings image
};

// The plain lines a step sends, in order: one for every request, one per frame for WriteFrame.
// Raises ToolError for a user name or password that code page 1251 cannot hold.
QList<QByteArray> RequestLines(Request request, const RequestData &data);
