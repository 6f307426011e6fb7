/*
 * Holds the step tables of the four exchanges and turns a request into the lines it sends. Each
 * Step gives the session, the pause, the accepted and refusing replies, the tries and the
 * interval. Each Exchange pairs a table with whether the session closes at its end.
 */
#include "Exchanges.h"

#include "CommandHeader.h"
#include "CommandLines.h"
#include "Keywords.h"

namespace {

// Replies are looked for every 100 ms.
constexpr int kReplyIntervalMs = 100;
// The authorization answer's wait before the login connects.
constexpr int kPauseAfterAnswerMs = 400;

// The step waits kAnswerTimerTicks + 1 = 6 tries of 1000 ms, which matches kAnswerWaitMs of 6000
// ms. As the only datagram exchange, it has no session to close.
constexpr Step kAuthorizationSteps[] = {
    {Request::AuthorizationRequest, SessionUse::Datagram, 0, ReplyKind::AuthorizationAnswer, std::nullopt, kAnswerTimerTicks + 1,
     kAnswerTimerIntervalMs, "authorizing"},
};

// Login first waits 400 ms, then up to 25 × 100 = 2500 ms for its reply. The read then waits up to
// 3000 ms on the same session.
constexpr Step kReadBackSteps[] = {
    {Request::Login, SessionUse::Open, kPauseAfterAnswerMs, ReplyKind::LoginAccepted, ReplyKind::LoginRefused, 25,
     kReplyIntervalMs, "logging in"},
    {Request::ReadObjectData, SessionUse::Open, 0, ReplyKind::Settings, std::nullopt, 30, kReplyIntervalMs, "reading"},
};

constexpr Step kWriteSteps[] = {
    {Request::WriteFrame, SessionUse::Open, 0, ReplyKind::Stored, ReplyKind::WriteRefused, 25, kReplyIntervalMs,
     "writing"},
    {Request::Commit, SessionUse::Open, 0, ReplyKind::Committed, std::nullopt, 25, kReplyIntervalMs, "committing"},
};

// The window waits for "REBOOT" as long as it is open; a runner that must end gives up after this.
constexpr Step kBootSteps[] = {
    {Request::BootRequest, SessionUse::Fresh, 0, ReplyKind::Rebooting, std::nullopt, 100, kReplyIntervalMs,
     "boot request"},
};

} // namespace

namespace Exchanges {
const Exchange kAuthorization{kAuthorizationSteps, false};
const Exchange kReadBack{kReadBackSteps, true};
const Exchange kWrite{kWriteSteps, true};
const Exchange kBoot{kBootSteps, true};
} // namespace Exchanges

QList<QByteArray> RequestLines(Request request, const RequestData &data)
{
    using namespace Keyword;
    switch (request) {
    case Request::AuthorizationRequest:
        return {kAuthorizationRequest + data.identity};
    case Request::Login:
        return {LoginLine(data.user, data.password)};
    case Request::ReadObjectData:
        return {CommandHeader(kReadLetter, kObjectDataCount, kObjectDataAddress)};
    case Request::WriteFrame:
        // WriteFrame yields one line per frame of the image, so the write step runs once per
        // frame.
        return SettingsWriteFrames(data.image);
    case Request::Commit:
        return {kCommit};
    case Request::BootRequest:
        // The boot request names the same ten bytes at address 167 as the read, under the boot
        // letter.
        return {CommandHeader(kBootLetter, kObjectDataCount, kObjectDataAddress)};
    }
    return {};
}
