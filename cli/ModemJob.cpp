/*
 * Drives one modem through a plan of exchanges, each a list of steps from the exchange tables.
 * Each step builds its lines from data_, pauses, sends each line either as a datagram through the
 * hub or on a fresh or reused TCP session, and waits for the reply that accepts or refuses it. A
 * single precise single-shot timer, with its callback in onTimer_, carries every pause, connect
 * wait and reply wait, so only one wait is pending at a time. After the read-back,
 * PlanAfterReadBack appends the write, boot or check exchanges. Every ending goes through Fail,
 * Stop or Succeed into Finish, which releases the hub's records, journals the outcome and emits
 * Finished once, since each of the three returns early when finished_ is already set.
 */
#include "ModemJob.h"

#include "LineCodec.h"
#include "ReadReply.h"
#include "Rollback.h"
#include "TftpCommand.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long a session we ended waits for the modem to end its side before it is dropped.
constexpr int kSessionEndWaitMs = 1000;

// Keeps the bytes 0x20 to 0x7E as they are and writes every other byte as \x with two lowercase
// hex digits, so a carriage return 0x0D shows as \x0d and control bytes stay visible on one trace
// line.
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

// A request line as the verbose trace shows it: its command letter and what it asks for. The login
// and the first write frame carry the password, so neither is shown as it is.
QString Shown(Request request, const QByteArray &line, qsizetype index, const RequestData &data)
{
    const QString letter = QString::fromLatin1(line.left(1));
    switch (request) {
    case Request::AuthorizationRequest:
        // Drops data.identity.size() bytes from the end of the line, so the identity the request
        // ends with is not printed.
        return Printable(line.chopped(data.identity.size()));
    case Request::Login:
        return QStringLiteral("%1 login %2 ***").arg(letter, data.user);
    case Request::ReadObjectData:
        return letter + QStringLiteral(" read request");
    case Request::WriteFrame: {
        // The frame's address is bytes 2 and 3, high byte first, so the bytes 0x01 0x20 give 288.
        // Everything after the first four bytes counts as payload, so a 20-byte line reports 16
        // bytes, and the frame number counts from 1.
        const int address = static_cast<quint8>(line[2]) << 8 | static_cast<quint8>(line[3]);
        return QStringLiteral("%1 frame %2: %3 bytes at address %4").arg(letter).arg(index + 1).arg(line.size() - 4).arg(address);
    }
    case Request::Commit:
        return letter + QStringLiteral(" commit");
    case Request::BootRequest:
        return letter + QStringLiteral(" boot request");
    }
    // Reached only for a value outside the enum's cases: the whole line is shown escaped.
    return Printable(line);
}

} // namespace

ModemJob::ModemJob(UdpHub &hub, Console &console, JobRequest request)
    : hub_(hub), console_(console), request_(std::move(request))
{
    timer_.setSingleShot(true);
    // The waits are the modem's: none may end early, as a coarse timer's may.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // The callback is moved out and cleared before it runs. A callback that arms a new wait,
        // as After and SendLine do, therefore keeps its new onTimer_ instead of having it wiped
        // afterwards.
        const std::function<void()> then = std::move(onTimer_);
        onTimer_ = nullptr;
        if (then)
            then();
    });
}

ModemJob::~ModemJob()
{
    // A TFTP client still running when the job is destroyed is killed and reaped here.
    KillUpload();
}

void ModemJob::Start()
{
    clock_.start();
    result_.started = true;
    // The values start as those the search found; a successful read-back replaces them.
    result_.values = request_.modem.values;
    // If another modem answered at the same address, the job fails before its first step sends
    // anything.
    const QString shared = hub_.SharedAddressError(request_.modem);
    if (!shared.isEmpty())
        return Fail(shared);
    // The image stays empty unless a write is planned (PlanAfterReadBack fills it).
    data_ = {request_.modem.identity, request_.user, request_.password, {}};
    // Every job begins with these two exchanges; PlanAfterReadBack appends whatever follows.
    plan_ = {&Exchanges::kAuthorization, &Exchanges::kReadBack};
    exchange_ = 0;
    RunExchange();
}

void ModemJob::RunExchange()
{
    step_ = 0;
    RunStep();
}

void ModemJob::RunStep()
{
    const Step &step = CurrentStep();
    result_.stage = QLatin1String(step.stage);
    console_.Stage(Name(), result_.stage);
    try {
        // Lines are built when the step begins, from data_ as it stands then, so a rotation's new
        // login and a restarted modem's identity reach later steps. A build error fails the job
        // before the pause.
        lines_ = RequestLines(step.request, data_);
        if (step.request == Request::WriteFrame)
            frames_ = static_cast<int>(lines_.size());
    } catch (const ToolError &error) {
        return Fail(error.message());
    }
    line_ = 0;
    After(step.pauseBeforeMs, [this] {
        const Step &step = CurrentStep();
        // A Fresh step first drops the current session, so the check below finds none and opens a
        // new one. A Datagram step, or any step with a session still open, sends at once;
        // otherwise the line waits for the connect.
        if (step.session == SessionUse::Fresh)
            CloseSession();
        if (step.session == SessionUse::Datagram || session_)
            return SendLine();
        OpenSession([this] { SendLine(); });
    });
}

void ModemJob::SendLine()
{
    const Step &step = CurrentStep();
    const QByteArray &line = lines_[line_];
    const QString shown = Shown(step.request, line, line_, data_);
    // The reply wait is armed before the line goes out. Its timeout counts as an unanswered step,
    // StepFailed(false), never as a refusal.
    waiting_ = true;
    onTimer_ = [this] { StepFailed(false); };
    timer_.start(step.WaitMs());
    if (step.session == SessionUse::Datagram) {
        console_.Exchange(Name(), QStringLiteral("-> UDP %1 %2").arg(request_.modem.ip, shown));
        // noRoom_ is reset for each datagram, so StepFailed's advice reflects only the request
        // being sent now.
        noRoom_ = false;
        return SendDatagram();
    }
    console_.Exchange(Name(), QStringLiteral("-> ") + shown);
    // These flags are set before the write and never cleared. From this point a failure or an
    // interruption is treated as midway, even if the modem never saw the line.
    writing_ = writing_ || step.request == Request::WriteFrame;
    commitSent_ = commitSent_ || step.request == Request::Commit;
    bootSent_ = bootSent_ || step.request == Request::BootRequest;
    session_->write(EncodeLine(line) + '\n');
}

// The kernel may have no room for the datagram just now: it goes out when there is, within the
// step's wait.
void ModemJob::SendDatagram()
{
    const auto error = hub_.SendAuthorizationRequest(request_.modem, lines_[line_], [this] { OnAnswer(); });
    // With no room, the send is retried every kNoRoomRetryMs while the step still waits. The
    // step's timer still bounds the retries, and StepFailed then gives the no-room advice. Any
    // other send error fails the job at once.
    noRoom_ = error && error->noRoom;
    if (noRoom_)
        QTimer::singleShot(kNoRoomRetryMs, this, [this] {
            if (noRoom_ && waiting_ && !finished_)
                SendDatagram();
        });
    else if (error)
        Fail(QStringLiteral("cannot send the authorization request: ") + error->text);
}

void ModemJob::OnAnswer()
{
    // An answer counts only while a datagram step waits; a late or stray answer is dropped.
    if (!waiting_ || CurrentStep().session != SessionUse::Datagram)
        return;
    console_.Exchange(Name(), QStringLiteral("<- UDP ") + ReplyText(ReplyKind::AuthorizationAnswer));
    // An answer to the search since the request may have shown a second modem at this address.
    const QString shared = hub_.SharedAddressError(request_.modem);
    if (!shared.isEmpty())
        return Fail(shared);
    // The answer becomes a reply of the accepted kind with an empty payload, so the datagram step
    // ends by the same path as a TCP reply.
    StepAccepted({ReplyRoute::Mailbox, ReplyKind::AuthorizationAnswer, QByteArray()});
}

void ModemJob::OnReply(const ReplyLine &reply)
{
    // Only a waiting step is decided by a reply: its accept kind ends the step and its refuse kind
    // fails it. Any other reply is ignored, unless its route ends the session, which fails the job
    // whether or not a step waits.
    if (waiting_) {
        const Step &step = CurrentStep();
        if (reply.kind == step.accept)
            return StepAccepted(reply);
        if (step.refuse && reply.kind == *step.refuse)
            return StepFailed(true);
    }
    if (reply.route != ReplyRoute::EndsSession)
        return;
    if (waiting_ && CurrentStep().request == Request::Commit)
        Fail(QStringLiteral("the modem ended the session without ") + ReplyText(ReplyKind::Committed));
    else
        Fail(QStringLiteral("the modem ended the session"));
}

void ModemJob::StepAccepted(const ReplyLine &reply)
{
    // The wait is cleared and disarmed first, so a timeout can no longer fire for a step that is
    // already done.
    waiting_ = false;
    timer_.stop();
    onTimer_ = nullptr;
    const Step &step = CurrentStep();
    // The decoded read reply is stored into result_.values; result_.read keeps what StoreReadReply
    // returns.
    if (step.request == Request::ReadObjectData)
        result_.read = StoreReadReply(reply.decoded, result_.values);
    if (step.request == Request::WriteFrame)
        framesStored_ = static_cast<int>(line_) + 1;
    // The next line of this step comes first, then the next step of the exchange, then the end of
    // the exchange.
    if (++line_ < lines_.size())
        return SendLine();
    if (++step_ < static_cast<qsizetype>(plan_[exchange_]->steps.size()))
        return RunStep();
    ExchangeEnded();
}

void ModemJob::StepFailed(bool refused)
{
    const Step &step = CurrentStep();
    const QString refusal = refused ? ReplyText(*step.refuse) : QString();
    // A refused frame was not stored; one that went unanswered may have been.
    frameRefused_ = refused && step.request == Request::WriteFrame;
    switch (step.request) {
    case Request::AuthorizationRequest:
        // noRoom_ still set at the timeout means the request never left this computer.
        if (noRoom_)
            return Fail(QStringLiteral("cannot send the authorization request: ") + kNoRoomAdvice);
        return Fail(QStringLiteral("no answer to the authorization request"));
    case Request::Login:
        // During a rotation's check, a refusal means the new login was refused; Fail wraps this
        // text in the committed-but-unknown message.
        if (checking_ && refused)
            return Fail(QStringLiteral("the modem refused it (%1)").arg(refusal));
        return Fail(refused ? QStringLiteral("login refused (%1): wrong user name or password").arg(refusal)
                            : QStringLiteral("no answer to the login"));
    case Request::ReadObjectData:
        return Fail(QStringLiteral("no answer to the read request"));
    case Request::WriteFrame:
        return Fail(refused ? QStringLiteral("the modem refused write frame %1 (%2)").arg(line_ + 1).arg(refusal)
                            : QStringLiteral("no acknowledgement of write frame %1").arg(line_ + 1));
    case Request::Commit:
        return Fail(QStringLiteral("no answer to the commit"));
    case Request::BootRequest:
        return Fail(QStringLiteral("no %1 answer to the boot request").arg(ReplyText(step.accept)));
    }
}

void ModemJob::ExchangeEnded()
{
    // An exchange that closes its session leaves the next exchange to open one of its own.
    const Exchange *ended = plan_[exchange_];
    if (ended->closesSession)
        CloseSession();
    // The write exchange ends only once each of its steps, the commit among them, has been
    // accepted.
    if (ended == &Exchanges::kWrite) {
        committed_ = true;
        if (request_.rotate) {
            // The modem restarts on the commit; from here on it should take only the new login.
            checking_ = true;
            // From here data_ carries the new login, so the check's login line is built with it.
            data_.user = request_.newUser;
            data_.password = request_.newPassword;
        }
    }
    // On false the job has already failed and finished, so nothing more runs.
    if (ended == &Exchanges::kReadBack && !PlanAfterReadBack())
        return;
    // The size is read after PlanAfterReadBack, so exchanges it appended count. After a rotation's
    // write, the check waits for the modem's restart announcement instead of starting at once.
    if (++exchange_ < plan_.size())
        return checking_ && ended == &Exchanges::kWrite ? AwaitRestart() : RunExchange();
    // A firmware plan ends with the boot exchange; success then waits for the upload.
    if (ended == &Exchanges::kBoot)
        return StartUpload();
    Succeed();
}

// The modem restarted on the commit and announces what it now holds; the authorization request
// names it by that answer.
void ModemJob::AwaitRestart()
{
    result_.stage = QStringLiteral("searching");
    console_.Stage(Name(), result_.stage);
    // The search wait is bounded by kAnswerWaitMs; on timeout the hub's pending wait for this MAC
    // is dropped before the job fails.
    onTimer_ = [this] {
        hub_.ForgetAnswer(request_.modem.mac);
        Fail(QStringLiteral("no answer to the search after the commit"));
    };
    timer_.start(kAnswerWaitMs);
    hub_.AwaitAnswer(request_.modem.mac, [this](const FoundModem &modem) {
        timer_.stop();
        onTimer_ = nullptr;
        // The announced modem replaces the old record entirely, so the re-authorization uses its
        // current address, values and identity.
        request_.modem = modem;
        data_.identity = modem.identity;
        RunExchange();
    });
}

// What follows the read-back: the boot request, the write of the changed image, or nothing. False
// when the job has failed instead.
bool ModemJob::PlanAfterReadBack()
{
    // Read jobs and the check's own read-back add nothing. A dry run goes on to build the image
    // and diffs, but never appends a write.
    if (request_.kind == JobKind::Read || checking_)
        return true;
    if (request_.kind == JobKind::Firmware) {
        plan_ << &Exchanges::kBoot;
        return true;
    }
    WriteImage write;
    try {
        // A rollback replaces the requested changes with those computed from the journal entry
        // against the values just read.
        if (request_.rollback)
            request_.changes = RollbackChanges(*request_.rollback, result_.values, request_.rollbackForced);
        write = request_.rotate ? BuildWriteImage(result_.values, request_.newUser, request_.newPassword,
                                                  request_.changes, request_.refuseValues)
                                : BuildWriteImage(result_.values, request_.user, request_.password, request_.changes,
                                                  request_.refuseValues);
    } catch (const ToolError &error) {
        Fail(error.message() + QStringLiteral("; nothing was written"));
        return false;
    }
    result_.diffs = write.diffs;
    if (request_.rotate)
        result_.diffs.prepend(CredentialsDiff(request_.user, request_.newUser, request_.newPassword != request_.password));
    const QByteArray &image = write.image;
    // Only a Write job with at least one diff writes, so an unchanged modem succeeds without any
    // frame. The journal entry must be recorded first; if it cannot be, the job fails.
    if (request_.kind == JobKind::Write && !result_.diffs.isEmpty()) {
        data_.image = image;
        if (!Journaled())
            return false;
        plan_ << &Exchanges::kWrite;
        // The check of a rotation: a fresh authorization and login, as any run begins.
        if (request_.rotate)
            plan_ << &Exchanges::kAuthorization << &Exchanges::kReadBack;
    }
    return true;
}

// The write goes into the journal, on disk, before its first frame leaves.
bool ModemJob::Journaled()
{
    if (!request_.journal)
        return true;
    try {
        // The entry holds the image the modem held and the one to be written; entry_ keeps the
        // returned id for JournalOutcome.
        entry_ = request_.journal->Record({QStringLiteral("tolmar"), request_.modem.mac, request_.modem.ip,
                                           request_.modem.values.ModemPort, HeldImage(result_.values), data_.image});
    } catch (const JournalError &error) {
        Fail(error.message() + QStringLiteral("; nothing was written"));
        return false;
    }
    return true;
}

void ModemJob::JournalOutcome()
{
    // Zero means no entry was recorded, so only jobs that reached the write record an outcome.
    if (!entry_)
        return;
    // The first match wins: ok, then interrupted, then uncertain, otherwise refused. An
    // interrupted job that is also uncertain is therefore journaled as interrupted. A journal
    // error here is only printed; the result stays as it is.
    const QString outcome = result_.ok            ? WriteOutcome::kWritten
                            : result_.interrupted ? WriteOutcome::kInterrupted
                            : result_.uncertain   ? WriteOutcome::kUncertain
                                                  : WriteOutcome::kRefused;
    try {
        request_.journal->SetOutcome(entry_, outcome, result_.ok ? QString() : result_.stage, result_.error);
    } catch (const JournalError &error) {
        Console::Error(QStringLiteral("%1: %2").arg(Name(), error.message()));
    }
}

void ModemJob::OpenSession(std::function<void()> then)
{
    // The modem sees the last session end before the next one begins, as with the window.
    if (closing_) {
        // The new session waits until the closing socket is destroyed, after the modem's
        // disconnect or the end wait. It then tries again, unless the job finished meanwhile.
        connect(closing_, &QObject::destroyed, this, [this, then = std::move(then)]() mutable {
            if (!finished_)
                OpenSession(std::move(then));
        });
        return;
    }
    const QString address = QStringLiteral("%1:%2").arg(request_.modem.ip).arg(request_.modem.values.ModemPort);
    console_.Exchange(Name(), QStringLiteral("connecting to ") + address);
    // A fresh assembler keeps partial bytes of an earlier session out of this session's lines.
    assembler_ = LineAssembler();
    session_ = std::make_unique<QTcpSocket>();
    QTcpSocket *socket = session_.get();
    // The modem is on this segment, never behind a proxy; and asking the system's proxy settings
    // first would hold up the connect after the login's pause (by a third of a second at the first
    // connect of a slow process), which the window, on a plain socket, does not wait.
    socket->setProxy(QNetworkProxy::NoProxy);
    // Only errors before the connect completes fail the job here; a session lost later reaches
    // Closed through disconnected.
    connecting_ = true;
    connect(socket, &QTcpSocket::readyRead, this, &ModemJob::OnLines);
    connect(socket, &QTcpSocket::connected, this, [this, then = std::move(then)] {
        connecting_ = false;
        timer_.stop();
        // The first line is delayed by what FirstLineDelayMs derives from how long the connect
        // took.
        After(FirstLineDelayMs(static_cast<int>(connectClock_.elapsed())), then);
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket, address] {
        if (connecting_)
            Fail(QStringLiteral("cannot connect to %1: %2").arg(address, socket->errorString()));
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] { Closed(); });
    onTimer_ = [this] { Fail(QStringLiteral("connect timed out")); };
    timer_.start(kConnectTimeoutMs);
    // The clock starts just before connectToHost, so elapsed() in the connected handler measures
    // the connect alone.
    connectClock_.start();
    socket->connectToHost(QHostAddress(AddressValue(request_.modem.values.IP)),
                          static_cast<quint16>(request_.modem.values.ModemPort));
}

void ModemJob::CloseSession()
{
    if (!session_)
        return;
    // Ownership moves from session_ to the job as Qt parent, so the socket outlives the empty
    // session_. Its signals to this job are cut first, so its later end reaches neither Closed nor
    // Fail.
    QTcpSocket *socket = session_.release();
    socket->disconnect(this);
    connecting_ = false;
    socket->setParent(this);
    // A failed job aborts the socket at once. finished_ and ok are set before Fail calls this, and
    // Succeed sets ok, so a successful job takes the graceful path below.
    if (finished_ && !result_.ok) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // Our end of the session first; the socket goes when the modem has ended its side too, or
    // after a wait for that.
    closing_ = socket;
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kSessionEndWaitMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
}

void ModemJob::OnLines()
{
    QTcpSocket *socket = session_.get();
    const QByteArray bytes = socket->readAll();
    assembler_.Append(bytes.constData(), bytes.size());
    QByteArray line;
    try {
        // Lines are handled one at a time. The loop stops when the job has finished or a reply's
        // handling has closed or replaced the session, so leftover lines are not matched against
        // the next step.
        while (!finished_ && session_.get() == socket && assembler_.TakeLine(line)) {
            const ReplyLine reply = ClassifyReplyLine(line);
            if (reply.route == ReplyRoute::GprsStatus) {
                console_.Exchange(Name(), QStringLiteral("<- (a status line of the modem's channel, not a reply: ignored)"));
                continue;
            }
            console_.Exchange(Name(), QStringLiteral("<- ") + Printable(reply.decoded));
            OnReply(reply);
        }
    } catch (const ToolError &error) {
        Fail(error.message());
    }
}

void ModemJob::After(int ms, std::function<void()> then)
{
    // A zero or negative pause runs the callback at once, without the timer. Otherwise it replaces
    // onTimer_, so any wait still pending is dropped.
    if (ms <= 0)
        return then();
    onTimer_ = std::move(then);
    timer_.start(ms);
}

void ModemJob::StartUpload()
{
    result_.stage = QStringLiteral("uploading");
    console_.Stage(Name(), result_.stage);
    const TftpCommand command = MakeTftpCommand(request_.modem.ip, request_.firmwarePath);
    console_.Exchange(Name(), QStringLiteral("running %1 %2").arg(command.program, command.arguments.join(QLatin1Char(' '))));
    upload_ = std::make_unique<QProcess>();
    // A process group of its own: the terminal's Ctrl-C reaches the tool, which lets the upload end.
    upload_->setChildProcessModifier([] { ::setpgid(0, 0); });
    // Input and output go to the null device; only stderr is read, and it is forwarded line by
    // line.
    upload_->setStandardInputFile(QProcess::nullDevice());
    upload_->setStandardOutputFile(QProcess::nullDevice());
    connect(upload_.get(), &QProcess::readyReadStandardError, this, [this] { ForwardUploadErrors(false); });
    connect(upload_.get(), &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Remaining stderr is flushed first. Exit code 0 succeeds, any other normal exit fails
        // with its code, and a crash fails as such.
        ForwardUploadErrors(true);
        if (status == QProcess::NormalExit && code == 0)
            Succeed();
        else if (status == QProcess::NormalExit)
            Fail(QStringLiteral("the TFTP upload failed (%1 exited with %2)").arg(upload_->program()).arg(code));
        else
            Fail(QStringLiteral("the TFTP client %1 crashed").arg(upload_->program()));
    });
    connect(upload_.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Only a failure to start is handled here; a crash arrives through finished.
        if (error == QProcess::FailedToStart)
            Fail(QStringLiteral("cannot start the TFTP client %1: %2").arg(upload_->program(), upload_->errorString()));
    });
    upload_->start(command.program, command.arguments);
    // The limit uses the shared timer and is skipped when the start already failed the job. A
    // limit of 90000 ms reads "90 s" and 1500 ms reads "1.5 s".
    if (request_.uploadTimeoutMs > 0 && !finished_)
        After(request_.uploadTimeoutMs, [this] {
            KillUpload();
            Fail(QStringLiteral("the upload did not finish within %1 s")
                     .arg(std::chrono::duration<double>(std::chrono::milliseconds(request_.uploadTimeoutMs)).count()));
        });
}

// The TFTP client's messages, a line at a time, each naming the modem: with many uploads at once
// they would not say whose they are. At the end a last line without its line end goes too.
void ModemJob::ForwardUploadErrors(bool end)
{
    uploadErrors_ += upload_->readAllStandardError();
    qsizetype newline;
    // With "a\nb" buffered, a normal call prints "a" and keeps "b"; the final call also prints
    // "b". Lines that are blank after trimming are dropped.
    while ((newline = uploadErrors_.indexOf('\n')) >= 0 || (end && !uploadErrors_.isEmpty())) {
        const QByteArray line = newline >= 0 ? uploadErrors_.left(newline) : uploadErrors_;
        uploadErrors_.remove(0, newline >= 0 ? newline + 1 : uploadErrors_.size());
        if (!line.trimmed().isEmpty())
            Console::Output(Name(), QStringLiteral("%1: %2").arg(upload_->program(), QString::fromLocal8Bit(line.trimmed())));
    }
}

void ModemJob::KillUpload()
{
    // With no client, or one already ended, there is nothing to do.
    if (!upload_ || upload_->state() == QProcess::NotRunning)
        return;
    // Its end is this job's doing, not a result: nothing more is taken from it.
    upload_->disconnect(this);
    // The client has a process group of its own: whatever it started goes with it.
    const qint64 pid = upload_->processId();
    // A negative pid sends the signal to the whole process group the client leads.
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), SIGKILL);
    upload_->kill();
    // Reaped here, so that no process outlives its QProcess.
    upload_->waitForFinished();
}

bool ModemJob::Midway() const
{
    // True from the first frame or boot request until the job finishes; Interrupt(false) lets such
    // a job continue.
    return !finished_ && (writing_ || bootSent_);
}

QString ModemJob::MidwayState() const
{
    if (upload_)
        return QStringLiteral("the modem waits in its loader for its firmware");
    if (commitSent_)
        return QStringLiteral("the commit was sent but not confirmed: the modem may hold the new settings");
    // A frame the modem has not acknowledged may have been stored all the same, unless it refused it.
    const int mayHold = std::min(framesStored_ + (frameRefused_ ? 0 : 1), frames_);
    if (writing_ && mayHold > 0) {
        return QStringLiteral("its memory may hold %1, not committed")
            .arg(mayHold == frames_ ? QStringLiteral("the whole new image")
                 : mayHold == 1     ? QStringLiteral("the new first frame")
                                    : QStringLiteral("the new first %1 frames").arg(mayHold));
    }
    if (bootSent_)
        return QStringLiteral("the boot request was sent: the modem may wait for its firmware");
    return QString();
}

void ModemJob::Closed()
{
    // A close after stored frames and before the commit names how many frames were stored; Fail
    // still appends the midway state.
    if (writing_ && framesStored_ > 0 && !commitSent_)
        return Fail(QStringLiteral("the modem closed the connection after frame %1 of %2 was stored").arg(framesStored_).arg(frames_));
    Fail(QStringLiteral("the modem closed the connection"));
}

void ModemJob::Fail(const QString &error)
{
    if (finished_)
        return;
    QString text = error;
    // Read before the session and the upload are torn down. A non-empty state marks the result
    // uncertain; after a rotation's commit the whole message is replaced instead.
    const QString midway = MidwayState();
    if (checking_) {
        text = QStringLiteral("committed, but the login with the new credentials was not accepted: %1; which "
                              "credentials the modem holds is not known")
                   .arg(error);
        result_.uncertain = true;
    } else if (!midway.isEmpty()) {
        text += QStringLiteral(": ") + midway;
        result_.uncertain = true;
    }
    // finished_ and ok are set before CloseSession, so it aborts the socket instead of waiting for
    // the modem.
    finished_ = true;
    result_.ok = false;
    result_.error = text;
    console_.Stage(Name(), QStringLiteral("failed: ") + text);
    CloseSession();
    KillUpload();
    Finish();
}

void ModemJob::Stop(const QString &why)
{
    result_.interrupted = true;
    if (finished_)
        return;
    finished_ = true;
    result_.ok = false;
    result_.error = why;
    console_.Stage(Name(), why);
    CloseSession();
    KillUpload();
    Finish();
}

void ModemJob::Interrupt(bool now)
{
    // Without now, a midway job runs on. The message names the furthest point reached: the check,
    // the commit sent, the frames, the boot request, or nothing changed.
    if (finished_ || (!now && Midway()))
        return;
    result_.uncertain = writing_ || bootSent_;
    if (checking_)
        Stop(QStringLiteral("interrupted after the commit, before the login with the new credentials was checked"));
    else if (commitSent_)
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
    // started stays false, so the result is named not-started; no hub record is released and
    // Finished is not emitted.
    result_.interrupted = true;
    result_.error = QStringLiteral("not started: the run was interrupted");
    result_.stage = QStringLiteral("not started");
    console_.Stage(Name(), QStringLiteral("not started"));
}

void ModemJob::Succeed()
{
    if (finished_)
        return;
    // ok is set before CloseSession, so a successful session is half-closed and allowed to end,
    // not aborted.
    finished_ = true;
    result_.ok = true;
    console_.Stage(Name(), QStringLiteral("done"));
    CloseSession();
    Finish();
}

void ModemJob::Finish()
{
    waiting_ = false;
    timer_.stop();
    onTimer_ = nullptr;
    // The hub drops its record of this address and any pending answer wait for this MAC, whichever
    // way the job ended.
    hub_.Forget(AddressValue(request_.modem.values.IP));
    hub_.ForgetAnswer(request_.modem.mac);
    result_.elapsedMs = clock_.elapsed();
    JournalOutcome();
    // "new" only when the check after the commit succeeded; "unknown" when the commit was
    // confirmed, or the job was left uncertain after frames went out; "old" otherwise.
    if (request_.rotate)
        result_.credentials = result_.ok && checking_                         ? QStringLiteral("new")
                              : committed_ || (result_.uncertain && writing_) ? QStringLiteral("unknown")
                                                                              : QStringLiteral("old");
    emit Finished();
}
