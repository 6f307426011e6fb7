#pragma once

#include "Console.h"
#include "Exchanges.h"
#include "ImageCheck.h"
#include "Journal.h"
#include "LineAssembler.h"
#include "UdpHub.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

// What one job does with its modem.
enum class JobKind { Read, Write, DryRun, Firmware };

struct JobRequest {
    JobKind kind = JobKind::Read;
    FoundModem modem;
    QString user;
    QString password;
    QList<FieldChange> changes;
    QString firmwarePath;
    int uploadTimeoutMs = 0; // firmware: the TFTP client is stopped after this (0: never)
    // A rotation: the write carries this login instead of the one used, and a login with it after
    // the commit shows that the modem took it.
    bool rotate = false;
    QString newUser;
    QString newPassword;
    QStringList forced; // the rules of the modem's address settings that --force overrode
    // A change to a value a change may not write fails the modem (diff only compares).
    bool refuseValues = true;
    // Records the write before its first frame, and its outcome (none: --no-journal).
    Journal *journal = nullptr;
    // A rollback: the changes are what the modem held before this entry, where it differs now
    // (see RollbackChanges); `forced` by --force when the modem changed since.
    std::optional<JournalEntry> rollback;
    bool rollbackForced = false;
};

struct JobResult {
    bool ok = false;
    bool started = false;
    bool interrupted = false; // stopped by the operator's signal, or never started because of it
    bool uncertain = false;   // it ended after the modem stored part of the change: what it holds is not known
    QString error;      // why it failed, as the modem or the transport said, and what the modem may now hold
    QString stage;      // the last stage reached, as the exchange tables name it
    recEthModem values; // after the read
    bool read = false;
    QList<FieldDiff> diffs; // write and dry run: the fields that change
    // With a rotation, the login the modem holds now: "new" (a login with it was accepted after the
    // commit), "old" (nothing was written) or "unknown".
    QString credentials;
    qint64 elapsedMs = 0;
};

// The conversation with one modem, event-driven, from the wire's exchange tables: the
// authorization request and the read-back; then, as asked, the write on a session of its own or the
// boot request on a new session and the firmware upload. Every step's pause, session, reply and
// wait are the table's.
class ModemJob : public QObject {
    Q_OBJECT
public:
    ModemJob(UdpHub &hub, Console &console, JobRequest request);
    ~ModemJob() override;
    void Start();
    // The operator interrupted the run. Unless `now`, a modem whose write (or firmware update) has
    // begun goes on to its commit (or upload) with the usual waits; anything else stops here.
    void Interrupt(bool now);
    // The run was interrupted before this job's turn.
    void MarkNotStarted();
    // Between its first write frame (or boot request) and the end of the job.
    bool Midway() const;
    const JobRequest &Request() const { return request_; }
    const JobResult &Result() const { return result_; }

signals:
    void Finished();

private:
    const Step &CurrentStep() const { return plan_[exchange_]->steps[step_]; }
    void RunExchange();
    void RunStep();
    void SendDatagram(const QByteArray &line);
    void SendLine();
    void OnAnswer(); // the authorization answer
    void OnReply(const ReplyLine &reply);
    void StepAccepted(const ReplyLine &reply);
    void StepFailed(bool refused);
    void ExchangeEnded();
    bool PlanAfterReadBack();

    void AwaitRestart();
    void SendDatagram();
    void OpenSession(std::function<void()> then);
    void CloseSession();
    void OnLines();
    void After(int ms, std::function<void()> then);

    void StartUpload();
    void ForwardUploadErrors(bool end);
    void KillUpload(); // the TFTP client and whatever it started, reaped
    void Fail(const QString &error);
    void Closed(); // the modem closed the connection
    // What the modem may hold after the job ended midway, or nothing before its first stored frame.
    QString MidwayState() const;
    void Stop(const QString &why); // an interruption
    void Succeed();
    void Finish();
    bool Journaled(); // false when the job failed instead
    void JournalOutcome();
    QString Name() const { return request_.modem.mac; }

    UdpHub &hub_;
    Console &console_;
    JobRequest request_;
    JobResult result_;
    RequestData data_;

    QList<const Exchange *> plan_;
    qsizetype exchange_ = 0;
    qsizetype step_ = 0;
    QList<QByteArray> lines_; // what the step sends, one line after the other's acceptance
    qsizetype line_ = 0;
    bool waiting_ = false;    // for the reply to the line sent last

    std::unique_ptr<QTcpSocket> session_;
    QPointer<QTcpSocket> closing_; // the last session, until the modem has closed it too
    bool connecting_ = false;
    LineAssembler assembler_;
    QTimer timer_;
    std::function<void()> onTimer_;

    qint64 entry_ = 0;      // the journal's entry of the write, once recorded
    int framesStored_ = 0;  // write frames the modem acknowledged
    int frames_ = 0;        // write frames the image takes
    bool writing_ = false;  // the first frame has gone out
    bool frameRefused_ = false; // the modem refused the frame sent last
    bool commitSent_ = false;
    bool committed_ = false; // the modem confirmed the commit
    bool noRoom_ = false;    // the authorization request is waiting for the kernel to have room for it
    bool checking_ = false;  // after the commit of a rotation: the login with the new credentials
    bool bootSent_ = false;
    bool finished_ = false;
    QElapsedTimer clock_;
    QElapsedTimer connectClock_; // since the session's connect started
    std::unique_ptr<QProcess> upload_;
    QByteArray uploadErrors_; // what the TFTP client wrote to stderr, short of a line end
};
