/*
 * Drives the network side of a run. UdpHub owns one UDP socket on the tool's port: it broadcasts
 * the search, keeps discovery replies keyed by MAC, and hands each authorization answer to the job
 * waiting on the sender's address. Discover runs an event loop until the timeout, an interruption,
 * or shortly after done() reports every wanted modem. Each ModemJob walks one modem through a
 * chain of timers: UDP authorization, TCP connect, login and read, then either success, a
 * frame-by-frame settings write with commit, or a boot request and TFTP upload. RunJobs keeps up
 * to `parallel` jobs running, starting the next as each emits Finished, and stops them on
 * interruption.
 */
#include "Engine.h"

#include "CommandHeader.h"
#include "CommandLines.h"
#include "Keywords.h"
#include "LineCodec.h"
#include "ReadReply.h"
#include "SettingsFields.h"
#include "TftpUpload.h"

#include <QEventLoop>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <algorithm>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The window's waits, in milliseconds.
constexpr int kAnswerWaitMs = 6000;       // "SETC": the sixth event of the one-second timer
constexpr int kPauseAfterAnswerMs = 400;  // before connecting
constexpr int kConnectWaitMs = 5000;
constexpr int kSettleAfterConnectMs = 1000;
constexpr int kLoginWaitMs = 2500;
constexpr int kReadWaitMs = 3000;
constexpr int kAckWaitMs = 2500;          // each frame's and the commit's
// The window waits for "REBOOT" as long as it is open; the tool gives up after this.
constexpr int kRebootWaitMs = 10000;

// Once every wanted modem has answered, the search listens this much longer: modems answer a search
// within milliseconds of each other, and one announcing a wanted modem's address must be heard.
constexpr int kListenAfterWantedMs = 500;

// Room for 500 answers arriving in the same millisecond, each taking a few kilobytes of the
// kernel's buffer accounting.
constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;

// Makes a reply line safe to show. Bytes 0x20 to 0x7E stay as they are, and every other byte
// becomes a two-digit hex escape, so a line feed shows as \x0a.
QString Printable(const QByteArray &bytes)
{
    QString out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("\\x%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    return out;
}

void Print(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace

namespace {
constexpr int kLinesInPlace = 20; // more modems than this get one bar over the fleet
bool Ended(const QString &stage)
{
    return stage == QLatin1String("done") || stage.startsWith(QLatin1String("failed")) ||
           stage.startsWith(QLatin1String("interrupted")) || stage.startsWith(QLatin1String("not started"));
}
} // namespace

// Every modem in the list starts as "waiting", so a redraw before its first stage still has a line
// for it.
void Console::Begin(const QStringList &modems)
{
    order_ = modems;
    stages_.clear();
    for (const QString &modem : modems)
        stages_.insert(modem, QStringLiteral("waiting"));
    drawn_ = false;
}

void Console::Stage(const QString &modem, const QString &stage)
{
    stages_.insert(modem, stage);
    // In this Stage, plain lines print every stage, failures included, and the quiet flag is not
    // consulted.
    if (!terminal || verbose)
        return Print(QStringLiteral("%1  %2").arg(modem, stage));
    Redraw();
}

void Console::Redraw()
{
    QString text;
    if (order_.size() <= kLinesInPlace) {
        // The same cursor-up trick as in the other Stage path: ESC[nA with n the number of modems
        // rewinds over the lines drawn last time.
        if (drawn_)
            text += QStringLiteral("\x1b[%1A").arg(order_.size());
        for (const QString &modem : order_)
            text += QStringLiteral("\r\x1b[2K%1  %2\n").arg(modem, stages_.value(modem));
    } else {
        const auto finished = std::count_if(order_.begin(), order_.end(), [&](const QString &m) { return Ended(stages_.value(m)); });
        const auto failed = std::count_if(order_.begin(), order_.end(), [&](const QString &m) {
            return stages_.value(m).startsWith(QLatin1String("failed"));
        });
        constexpr int kWidth = 40;
        // For example, 7 of 21 finished gives 40*7/21 = 13 filled cells.
        const int filled = static_cast<int>(kWidth * finished / order_.size());
        text = QStringLiteral("\r\x1b[2K[%1%2] %3/%4 finished, %5 failed")
                   .arg(QString(filled, QLatin1Char('#')), QString(kWidth - filled, QLatin1Char(' ')))
                   .arg(finished)
                   .arg(order_.size())
                   .arg(failed);
    }
    drawn_ = true;
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void Console::End()
{
    if (terminal && !verbose && drawn_ && order_.size() > kLinesInPlace)
        Print(QString());
    order_.clear();
}

void Console::Exchange(const QString &modem, const QString &text) const
{
    if (verbose)
        Print(QStringLiteral("%1  %2").arg(modem, text));
}

void Console::Error(const QString &text)
{
    Print(QStringLiteral("tolmar: ") + text);
}

UdpHub::UdpHub()
{
    connect(&socket_, &QUdpSocket::readyRead, this, &UdpHub::Read);
}

void UdpHub::Open()
{
    // DontShareAddress makes the bind fail while any other socket holds the port, which is
    // reported as another window or run being open.
    if (!socket_.bind(QHostAddress::AnyIPv4, kToolUdpPort, QAbstractSocket::DontShareAddress)) {
        if (socket_.error() == QAbstractSocket::AddressInUseError)
            throw UsageError(QStringLiteral("UDP port %1 is in use: the window (tolmar-config) or another tolmar "
                                            "may be running; close it and try again")
                                 .arg(kToolUdpPort));
        throw UsageError(QStringLiteral("cannot open UDP port %1: %2").arg(kToolUdpPort).arg(socket_.errorString()));
    }
    const int fd = static_cast<int>(socket_.socketDescriptor());
    const int size = kReceiveBufferBytes;
    // As root the buffer may exceed the system's limit; otherwise it gets what the limit allows.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // receiveBuffer_ gets the size the kernel actually granted, whichever call succeeded.
    socklen_t length = sizeof receiveBuffer_;
    ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, &length);
}

void UdpHub::Find(const QString &interfaceName)
{
    // With no interface named, the search goes to the limited broadcast address on every interface
    // the system routes it through.
    QHostAddress to = QHostAddress::Broadcast;
    if (!interfaceName.isEmpty()) {
        const QNetworkInterface device = QNetworkInterface::interfaceFromName(interfaceName);
        if (!device.isValid())
            throw UsageError(QStringLiteral("no network interface '%1'").arg(interfaceName));
        to = QHostAddress();
        // The first IPv4 entry that has a broadcast address is used; an interface with only IPv6
        // or point-to-point entries is a usage error.
        for (const QNetworkAddressEntry &entry : device.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.broadcast().isNull()) {
                to = entry.broadcast();
                break;
            }
        if (to.isNull())
            throw UsageError(QStringLiteral("network interface '%1' has no IPv4 broadcast address").arg(interfaceName));
    }
    // A short or failed write is a usage error, so a search that never left the host does not look
    // like an empty segment.
    if (socket_.writeDatagram(Keyword::kSearchRequest, to, kModemUdpPort) != Keyword::kSearchRequest.size())
        throw UsageError(QStringLiteral("cannot send the search request to %1: %2").arg(to.toString(), socket_.errorString()));
}

QString UdpHub::SendAuthorizationRequest(const FoundModem &modem, std::function<void()> onAnswer)
{
    const quint32 address = AddressValue(modem.values.IP);
    // The request is the keyword followed by the identity taken from that modem's discovery reply.
    const QByteArray request = Keyword::kAuthorizationRequest + modem.identity;
    if (socket_.writeDatagram(request, QHostAddress(address), kModemUdpPort) != request.size())
        return socket_.errorString();
    // The callback is keyed by IPv4 address, so a second request to the same address replaces the
    // first one's callback.
    waiting_.insert(address, std::move(onAnswer));
    return QString();
}

void UdpHub::Forget(quint32 address) { waiting_.remove(address); }

QStringList UdpHub::MacsAt(const QString &ip) const
{
    QStringList macs;
    for (const FoundModem &modem : found_)
        if (modem.ip == ip)
            macs << modem.mac;
    return macs;
}

QString UdpHub::SharedAddressError(const FoundModem &modem) const
{
    const QStringList macs = MacsAt(modem.ip);
    if (macs.size() < 2)
        return QString();
    return QStringLiteral("%1 is announced by %2 modems (%3): nothing is sent to an address that several modems "
                          "announce; connect them one at a time and give each an address of its own")
        .arg(modem.ip)
        .arg(macs.size())
        .arg(macs.join(QLatin1String(", ")));
}

void UdpHub::Read()
{
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket_.receiveDatagram();
        const QByteArray data = datagram.data();
        // A datagram is checked for both keywords independently, so one holding both is handled as
        // both a discovery reply and an answer.
        if (data.contains(Keyword::kDiscoveryReply))
            TakeDiscoveryReply(data);
        if (data.contains(Keyword::kAuthorizationAnswer))
            TakeAuthorizationAnswer(datagram.senderAddress().toIPv4Address());
    }
}

void UdpHub::TakeDiscoveryReply(const QByteArray &data)
{
    FoundModem modem;
    if (!ParseDiscoveryReply(data, modem.values))
        return;
    modem.identity = DiscoveryIdentity(data);
    modem.mac = MacListText(modem.values.MAC);
    modem.ip = DottedText(modem.values.IP);
    const auto known = byMac_.constFind(modem.mac);
    // Modems are kept once per MAC in arrival order, with byMac_ holding the index into found_. A
    // repeat reply replaces the entry only when its identity changed, and onFound fires only for a
    // new or changed modem.
    if (known == byMac_.constEnd()) {
        byMac_.insert(modem.mac, found_.size());
        found_.append(modem);
    } else if (found_[*known].identity != modem.identity) {
        found_[*known] = modem; // the same modem, as it answers now
    } else {
        return;
    }
    if (onFound)
        onFound();
}

void UdpHub::TakeAuthorizationAnswer(quint32 sender)
{
    // The answer goes to the job waiting for the modem it comes from.
    const auto waiting = waiting_.find(sender);
    if (waiting == waiting_.end())
        return;
    // The callback is moved out and erased before it runs, so it may send a new request or Forget
    // the address without touching a live iterator.
    const std::function<void()> onAnswer = std::move(waiting.value());
    waiting_.erase(waiting);
    onAnswer();
}

void Discover(UdpHub &hub, const QString &interfaceName, int timeoutMs, const std::function<bool()> &done,
              const Interruption *interruption)
{
    QEventLoop loop;
    QTimer ending;
    ending.setSingleShot(true);
    QObject::connect(&ending, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The grace timer starts only once, on the first reply after which done() holds; later replies
    // do not push the end back.
    hub.onFound = [&] {
        if (!ending.isActive() && done && done())
            ending.start(kListenAfterWantedMs);
    };
    if (interruption)
        QObject::connect(interruption, &Interruption::Raised, &loop, &QEventLoop::quit);
    // The overall timeout ends the loop even if done() never holds.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    hub.Find(interfaceName);
    // An interruption raised before the search skips the loop, so Discover returns at once with
    // whatever was already found.
    if (!interruption || !interruption->Requested())
        loop.exec();
    // onFound captures this function's locals, so it must be cleared before they go out of scope.
    hub.onFound = nullptr;
}

ModemJob::ModemJob(UdpHub &hub, Console &console, JobRequest request)
    : hub_(hub), console_(console), request_(std::move(request))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The continuation is taken out before it runs, because it usually calls Expect or After,
        // which install the next one.
        const std::function<void()> then = std::move(onTimer_);
        onTimer_ = nullptr;
        if (then)
            then();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &ModemJob::OnReadyRead);
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
        // Socket errors fail the job only while connecting; later losses are caught by the
        // disconnected handler or by the wait's timeout.
        if (awaiting_ == Awaiting::Connection)
            Fail(QStringLiteral("cannot connect to %1:%2: %3")
                     .arg(request_.modem.ip)
                     .arg(request_.modem.values.ModemPort)
                     .arg(socket_.errorString()));
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        // A close while idle, connecting or already finished is ignored; for example, the abort
        // before the firmware session's reconnect does not fail the job.
        if (awaiting_ != Awaiting::Nothing && awaiting_ != Awaiting::Connection && !finished_)
            Fail(QStringLiteral("the modem closed the connection"));
    });
}

void ModemJob::Start()
{
    // The clock starts here, so elapsedMs covers the whole job, including the authorization wait.
    clock_.start();
    result_.started = true;
    result_.values = request_.modem.values;
    const QString shared = hub_.SharedAddressError(request_.modem);
    if (!shared.isEmpty())
        return Fail(shared);
    console_.Stage(Name(), QStringLiteral("authorizing"));
    console_.Exchange(Name(), QStringLiteral("-> UDP %1 SETT").arg(request_.modem.ip));
    const QString sendError = hub_.SendAuthorizationRequest(request_.modem, [this] {
        // An answer arriving after a timeout or failure is dropped, because awaiting_ has left
        // Answer by then.
        if (awaiting_ != Awaiting::Answer)
            return;
        console_.Exchange(Name(), QStringLiteral("<- UDP SETC"));
        // An answer to the search since the request may have shown a second modem at this address.
        const QString shared = hub_.SharedAddressError(request_.modem);
        if (!shared.isEmpty())
            return Fail(shared);
        // The chain runs as follows: answer, 400 ms pause, connect, 1 s settle, login line, then
        // up to 2.5 s for the login's answer.
        After(kPauseAfterAnswerMs, [this] {
            Connect([this] {
                console_.Stage(Name(), QStringLiteral("logging in"));
                Send(LoginLine(request_.user, request_.password),
                     QStringLiteral("P login %1 ***").arg(request_.user));
                Expect(Awaiting::Login, kLoginWaitMs, QStringLiteral("no answer to the login"));
            });
        });
    });
    if (!sendError.isEmpty())
        return Fail(QStringLiteral("cannot send the authorization request: ") + sendError);
    // Armed after the send, so a send that fails returns through Fail without ever starting this
    // timer.
    Expect(Awaiting::Answer, kAnswerWaitMs, QStringLiteral("no answer to the authorization request"));
}

void ModemJob::Expect(Awaiting what, int ms, const QString &timeoutError)
{
    // A wait that times out fails the job with timeoutError; a matching reply moves on by calling
    // Expect or After again, which replaces the timer.
    awaiting_ = what;
    onTimer_ = [this, timeoutError] { Fail(timeoutError); };
    timer_.start(ms);
}

void ModemJob::After(int ms, std::function<void()> then)
{
    // Awaiting::Nothing makes OnReply ignore every line during the pause.
    awaiting_ = Awaiting::Nothing;
    onTimer_ = std::move(then);
    timer_.start(ms);
}

void ModemJob::Connect(std::function<void()> then)
{
    console_.Exchange(Name(), QStringLiteral("connecting to %1:%2").arg(request_.modem.ip).arg(request_.modem.values.ModemPort));
    // The line assembler is reset so that bytes left from an earlier session cannot join the new
    // session's first line.
    lines_ = LineAssembler();
    // Earlier connected handlers are removed; otherwise the firmware reconnect would also run the
    // login continuation.
    disconnect(&socket_, &QTcpSocket::connected, this, nullptr);
    connect(&socket_, &QTcpSocket::connected, this, [this, then] {
        // The connect timeout is stopped first, and then After replaces the continuation with a 1
        // s settle before `then`.
        timer_.stop();
        After(kSettleAfterConnectMs, then);
    });
    Expect(Awaiting::Connection, kConnectWaitMs, QStringLiteral("connect timed out"));
    socket_.connectToHost(QHostAddress(AddressValue(request_.modem.values.IP)),
                          static_cast<quint16>(request_.modem.values.ModemPort));
}

void ModemJob::Send(const QByteArray &payload, const QString &shown)
{
    console_.Exchange(Name(), QStringLiteral("-> ") + shown);
    socket_.write(EncodeLine(payload) + '\n');
}

void ModemJob::OnReadyRead()
{
    const QByteArray bytes = socket_.readAll();
    // Bytes arriving after the job finished are read and dropped, so they do not pile up in the
    // socket.
    if (finished_)
        return;
    lines_.Append(bytes.constData(), bytes.size());
    QByteArray line;
    try {
        // The loop stops as soon as a reply finishes the job, leaving any later lines unhandled.
        while (!finished_ && lines_.TakeLine(line)) {
            const ReplyLine reply = ClassifyReplyLine(line);
            if (reply.kind == ReplyKind::GprsStatus) {
                console_.Exchange(Name(), QStringLiteral("<- (GPRS status line, ignored)"));
                continue;
            }
            console_.Exchange(Name(), QStringLiteral("<- ") + Printable(reply.decoded));
            OnReply(reply);
        }
    } catch (const ToolError &error) {
        // A ToolError raised while classifying or storing a line fails this job only.
        Fail(error.message());
    }
}

void ModemJob::OnReply(const ReplyLine &reply)
{
    using namespace Keyword;
    // As in the window, only lines the dispatch puts into the mailbox answer a wait.
    const bool mailbox = reply.kind == ReplyKind::Mailbox || reply.kind == ReplyKind::Committed;
    const QByteArray &m = reply.decoded;
    switch (awaiting_) {
    case Awaiting::Login:
        if (mailbox && m == kLoginAccepted) {
            console_.Stage(Name(), QStringLiteral("reading"));
            Send(CommandHeader(kReadLetter, kObjectDataCount, kObjectDataAddress), QStringLiteral("R read request"));
            Expect(Awaiting::Read, kReadWaitMs, QStringLiteral("no answer to the read request"));
        } else if (mailbox && m == kLoginRefused) {
            Fail(QStringLiteral("login refused (PERROR): wrong user name or password"));
        }
        break;
    case Awaiting::Read:
        if (mailbox && IsReadReply(m)) {
            StoreReadReply(m, result_.values);
            OnRead();
        }
        break;
    case Awaiting::Ack:
        if (mailbox && m == kStored) {
            // framesStored_ counts frames the modem acknowledged; for example, the stored reply to
            // frame index 1 makes it 2 and sends index 2.
            framesStored_ = frame_ + 1;
            SendFrame(frame_ + 1);
        }
        else if (mailbox && m == kWriteError)
            Fail(QStringLiteral("the modem refused write frame %1 (R/W_ERROR)").arg(frame_ + 1));
        break;
    case Awaiting::Commit:
        if (reply.kind == ReplyKind::Committed && m == kCommitted)
            Succeed();
        else if (reply.kind == ReplyKind::Committed)
            Fail(QStringLiteral("the modem ended the session without RESETOK"));
        break;
    case Awaiting::Reboot:
        if (reply.kind == ReplyKind::Reboot)
            StartUpload();
        break;
    default:
        break;
    }
    // A committed line that did not finish the job in the switch fails it. This happens when the
    // line arrives outside the commit wait or without the committed keyword.
    if (reply.kind == ReplyKind::Committed && !finished_)
        Fail(QStringLiteral("the modem ended the session"));
}

void ModemJob::OnRead()
{
    result_.read = true;
    timer_.stop();
    awaiting_ = Awaiting::Nothing;
    // A read job ends here, with result_.values holding what the modem reported.
    if (request_.kind == JobKind::Read)
        return Succeed();
    if (request_.kind == JobKind::Firmware) {
        // The window's update runs on a session of its own, after the login's has ended.
        socket_.abort();
        Connect([this] {
            console_.Stage(Name(), QStringLiteral("boot request"));
            bootSent_ = true;
            Send(CommandHeader(Keyword::kBootLetter, kObjectDataCount, kObjectDataAddress), QStringLiteral("B boot request"));
            Expect(Awaiting::Reboot, kRebootWaitMs, QStringLiteral("no REBOOT answer to the boot request"));
        });
        return;
    }
    const SettingsForm form = FormForWrite(result_.values, request_.user, request_.password, request_.changes);
    QByteArray image;
    try {
        image = BuildSettingsImage(form);
    } catch (const SerialNumberError &error) {
        // Only a serial number as the modem holds it gets here: a given one was checked before.
        return Fail(QStringLiteral("the serial number %1 (bytes %2) cannot be written back unchanged (%3); nothing "
                                   "was written; give serial=<eight digits> to replace it")
                        .arg(form.texts.value(Control::EditSerNObj),
                             QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(result_.values.SerialN.data()), 4)
                                                     .toHex(' ')
                                                     .toUpper()),
                             error.message()));
    } catch (const ToolError &error) {
        return Fail(QStringLiteral("cannot build the settings image: ") + error.message());
    }
    // Only the named fields may change, byte for byte: a value the window's form cannot hold as the
    // modem has it (a protocol code it does not offer, a flag byte other than 0 or 1) would be
    // replaced by the write, so the modem is left alone instead.
    result_.diffs = ImageDiffs(image, form, result_.values, request_.changes);
    for (const FieldDiff &diff : result_.diffs)
        if (!diff.named)
            return Fail(QStringLiteral("writing would also change %1: %2 -> %3; name it with --set to go ahead")
                            .arg(QLatin1String(diff.field->name), diff.before, diff.after));
    // A dry run or a write that changes nothing ends after the comparison, so result_.diffs is
    // still reported.
    if (request_.kind == JobKind::DryRun || result_.diffs.isEmpty())
        return Succeed();
    console_.Stage(Name(), QStringLiteral("writing"));
    frames_ = SettingsWriteFrames(image);
    // writing_ marks the point from which Fail and Interrupt report frames and commit state.
    writing_ = true;
    SendFrame(0);
}

void ModemJob::SendFrame(int index)
{
    frame_ = index;
    if (index < frames_.size()) {
        const QByteArray &frame = frames_[index];
        // The first frame carries the password: only its header is shown.
        const int address = static_cast<quint8>(frame[2]) << 8 | static_cast<quint8>(frame[3]);
        Send(frame, QStringLiteral("W frame %1: %2 bytes at address %3").arg(index + 1).arg(frame.size() - 4).arg(address));
        Expect(Awaiting::Ack, kAckWaitMs, QStringLiteral("no acknowledgement of write frame %1").arg(index + 1));
        return;
    }
    // Past the last frame, the commit is sent. frame_ is then equal to frames_.size(), which
    // Interrupt uses to tell that the commit has gone.
    console_.Stage(Name(), QStringLiteral("committing"));
    Send(Keyword::kCommit, QStringLiteral("S commit"));
    Expect(Awaiting::Commit, kAckWaitMs, QStringLiteral("no answer to the commit"));
}

void ModemJob::StartUpload()
{
    timer_.stop();
    awaiting_ = Awaiting::Nothing;
    // The TCP session is dropped before the upload; the upload talks to the modem through the
    // external TFTP client instead.
    socket_.abort();
    console_.Stage(Name(), QStringLiteral("uploading"));
    const TftpCommand command = MakeTftpCommand(request_.modem.ip, request_.firmwarePath);
    console_.Exchange(Name(), QStringLiteral("running %1 %2").arg(command.program, command.arguments.join(QLatin1Char(' '))));
    upload_ = std::make_unique<QProcess>();
    // A process group of its own: the terminal's Ctrl-C reaches the tool, which lets the upload end.
    upload_->setChildProcessModifier([] { ::setpgid(0, 0); });
    // The client's stderr reaches the operator's stderr, while its stdin and stdout are the null
    // device.
    upload_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    upload_->setStandardInputFile(QProcess::nullDevice());
    upload_->setStandardOutputFile(QProcess::nullDevice());
    connect(upload_.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Only a normal exit with code 0 counts as a successful upload.
        if (status == QProcess::NormalExit && code == 0)
            Succeed();
        else if (status == QProcess::NormalExit)
            Fail(QStringLiteral("the TFTP upload failed (%1 exited with %2)").arg(upload_->program()).arg(code));
        else
            Fail(QStringLiteral("the TFTP client %1 crashed").arg(upload_->program()));
    });
    connect(upload_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failure to start is handled here; crashes and non-zero exits arrive through
        // finished.
        if (error == QProcess::FailedToStart)
            Fail(QStringLiteral("cannot start the TFTP client %1: %2").arg(upload_->program(), upload_->errorString()));
    });
    upload_->start(command.program, command.arguments);
}

bool ModemJob::Midway() const
{
    // A job is midway while frames or a boot request have been sent and it has not finished; the
    // first interruption lets such jobs go on.
    return !finished_ && (writing_ || bootSent_);
}

void ModemJob::Fail(const QString &error)
{
    // Only the first outcome counts: Fail, Stop and Succeed all return when finished_ is already
    // set.
    if (finished_)
        return;
    QString text = error;
    // For example, a timeout after two acknowledged frames reads "no acknowledgement of write
    // frame 3; stopped after frame 2, not committed".
    if (writing_ && framesStored_ > 0)
        text += QStringLiteral("; stopped after frame %1, not committed").arg(framesStored_);
    finished_ = true;
    result_.ok = false;
    result_.error = text;
    console_.Stage(Name(), QStringLiteral("failed: ") + text);
    socket_.abort();
    if (upload_)
        upload_->kill();
    Finish();
}

void ModemJob::Stop(const QString &why)
{
    // interrupted is set even on a finished job, so its result records that the run was
    // interrupted.
    result_.interrupted = true;
    if (finished_)
        return;
    finished_ = true;
    result_.ok = false;
    result_.error = why;
    console_.Stage(Name(), why);
    socket_.abort();
    if (upload_) {
        // The upload's signals are cut before the kill, so its exit cannot reach Fail or Succeed;
        // the wait is bounded at 1 s.
        upload_->disconnect(this);
        upload_->kill();
        upload_->waitForFinished(1000);
    }
    Finish();
}

void ModemJob::Interrupt(bool now)
{
    // A first interruption (now false) leaves midway jobs running; a repeated one (now true) stops
    // them too.
    if (finished_ || (!now && Midway()))
        return;
    // The message says how far the job got: after the commit was sent, after some frames, after
    // the boot request, or before anything changed.
    if (writing_ && frame_ >= frames_.size())
        Stop(QStringLiteral("interrupted after the commit was sent, before the modem confirmed it"));
    else if (writing_)
        Stop(QStringLiteral("interrupted after frame %1, not committed").arg(framesStored_));
    else if (bootSent_)
        Stop(upload_ ? QStringLiteral("interrupted during the firmware upload; the modem waits for its firmware")
                     : QStringLiteral("interrupted after the boot request; the modem may wait for its firmware"));
    else if (request_.kind == JobKind::Firmware)
        Stop(QStringLiteral("interrupted before the boot request; nothing was changed"));
    else
        Stop(QStringLiteral("interrupted before anything was written"));
}

void ModemJob::MarkNotStarted()
{
    // The job never started, so finished_ stays unset and Finished is not emitted.
    result_.interrupted = true;
    result_.error = QStringLiteral("not started: the run was interrupted");
    console_.Stage(Name(), QStringLiteral("not started"));
}

void ModemJob::Succeed()
{
    if (finished_)
        return;
    finished_ = true;
    result_.ok = true;
    console_.Stage(Name(), QStringLiteral("done"));
    // Success closes the connection gracefully, whereas Fail and Stop abort it.
    socket_.disconnectFromHost();
    Finish();
}

void ModemJob::Finish()
{
    awaiting_ = Awaiting::Nothing;
    timer_.stop();
    onTimer_ = nullptr;
    // Forgetting the address drops any callback still waiting, so a late UDP answer cannot reach
    // this job.
    hub_.Forget(AddressValue(request_.modem.values.IP));
    result_.elapsedMs = clock_.elapsed();
    emit Finished();
}

void RunJobs(const QList<ModemJob *> &jobs, int parallel, Interruption *interruption)
{
    if (jobs.isEmpty())
        return;
    QEventLoop loop;
    qsizetype next = 0;
    qsizetype done = 0;
    // An interruption raised before the call means no job is started, and every job is marked not
    // started below.
    bool stopping = interruption && interruption->Requested();
    // The loop ends when every started job has finished and either all jobs were started or the
    // run is stopping.
    const auto over = [&] { return done == next && (next == jobs.size() || stopping); };
    std::function<void()> startNext = [&] {
        // For example, with 10 jobs and parallel 3, jobs 0 to 2 start; each finish lets one more
        // start until next reaches 10.
        while (!stopping && next < jobs.size() && next - done < parallel)
            jobs[next++]->Start();
        if (over())
            loop.quit();
    };
    for (ModemJob *job : jobs)
        QObject::connect(job, &ModemJob::Finished, &loop, [&] {
            ++done;
            if (over())
                loop.quit();
            else
                QTimer::singleShot(0, &loop, [&] { startNext(); });
        });
    if (interruption)
        QObject::connect(interruption, &Interruption::Raised, &loop, [&](int count) {
            stopping = true;
            for (qsizetype i = 0; i < next; ++i)
                jobs[i]->Interrupt(count > 1);
            if (over())
                loop.quit();
        });
    startNext();
    // A job may end within its start (a request that cannot be sent); then the loop has nothing to wait for.
    if (!over())
        loop.exec();
    // Jobs never reached by startNext are marked not started, so each job ends with a result.
    for (qsizetype i = next; i < jobs.size(); ++i)
        jobs[i]->MarkNotStarted();
}
