#pragma once

#include "DeviceTable.h"
#include "Fields.h"
#include "ImageCheck.h"
#include "Interruption.h"
#include "LineAssembler.h"
#include "ModemSession.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <functional>
#include <memory>

// The ports of the window's endpoint: the modems answer to 5001 and listen on 1460.
inline constexpr quint16 kToolUdpPort = 5001;
inline constexpr quint16 kModemUdpPort = 1460;

// What the operator sees of the work on stderr: each modem's stage and, with --verbose, every
// exchange decoded. On a terminal the stages stay in place, one line per modem (a bar over the
// fleet when there are many); elsewhere, and with --verbose, they are plain lines.
class Console {
public:
    bool verbose = false;
    bool terminal = false;
    void Begin(const QStringList &modems);
    void Stage(const QString &modem, const QString &stage);
    void Exchange(const QString &modem, const QString &text) const;
    void End();
    static void Error(const QString &text);

private:
    void Redraw();

    QStringList order_;
    QHash<QString, QString> stages_;
    bool drawn_ = false;
};

// A modem as its discovery answer shows it.
struct FoundModem {
    recEthModem values;
    QByteArray identity; // what its authorization request carries
    QString mac;         // MacListText
    QString ip;          // DottedText
};

// The one UDP socket of a run, on port 5001: the search request and its answers, and the
// authorization requests, whose answers go to the job waiting for that modem's address. A datagram
// may be both: as in the window, it is listed as an answer to the search and then taken as the
// authorization answer.
class UdpHub : public QObject {
    Q_OBJECT
public:
    UdpHub();
    // Binds port 5001 with a receive buffer for hundreds of simultaneous answers; raises
    // UsageError when the port is taken.
    void Open();
    // "FIND" to the broadcast address (all interfaces, or the named one's); raises UsageError for an
    // interface that does not exist or has no IPv4 broadcast address.
    void Find(const QString &interfaceName);
    // One modem per MAC address, in the order they first answered; a modem that answers again
    // with other data is the same modem, as its last answer shows it.
    const QList<FoundModem> &Found() const { return found_; }
    std::function<void()> onFound; // after each new or changed answer

    // The MAC addresses of the modems that announce the address, in the order they answered.
    QStringList MacsAt(const QString &ip) const;
    // Why nothing may be sent to the modem's address: more than one modem announces it (modems
    // fresh from the factory all do). Empty when the address is its own.
    QString SharedAddressError(const FoundModem &modem) const;

    // Sends "SETT" with the modem's identity; onAnswer runs on the "SETC" from its address. Returns
    // the socket's error text when the request could not be sent.
    QString SendAuthorizationRequest(const FoundModem &modem, std::function<void()> onAnswer);
    void Forget(quint32 address);
    int ReceiveBufferBytes() const { return receiveBuffer_; }

private:
    void Read();
    void TakeDiscoveryReply(const QByteArray &data);
    void TakeAuthorizationAnswer(quint32 sender);

    QUdpSocket socket_;
    QList<FoundModem> found_;
    QHash<QString, qsizetype> byMac_;
    QHash<quint32, std::function<void()>> waiting_;
    int receiveBuffer_ = 0;
};

// Runs a discovery pass: ends after the timeout, on an interruption, or shortly after done() first
// says so (long enough for a second modem announcing a wanted modem's address to be heard too).
void Discover(UdpHub &hub, const QString &interfaceName, int timeoutMs, const std::function<bool()> &done,
              const Interruption *interruption = nullptr);

// What one job does with its modem.
enum class JobKind { Read, Write, DryRun, Firmware };

struct JobRequest {
    JobKind kind = JobKind::Read;
    FoundModem modem;
    QString user;
    QString password;
    QList<FieldChange> changes;
    QString firmwarePath;
};

struct JobResult {
    bool ok = false;
    bool started = false;
    bool interrupted = false; // stopped by the operator's signal, or never started because of it
    QString error;     // why it failed, as the modem or the transport said
    recEthModem values; // after the read
    bool read = false;
    QList<FieldDiff> diffs; // write and dry run: the fields that change
    qint64 elapsedMs = 0;
};

// The exchange with one modem, event-driven: authorization request, login, read and, as asked,
// the write with its commit or the firmware upload. The waits are the window's.
class ModemJob : public QObject {
    Q_OBJECT
public:
    ModemJob(UdpHub &hub, Console &console, JobRequest request);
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
    enum class Awaiting { Nothing, Answer, Connection, Login, Read, Ack, Commit, Reboot };

    void Expect(Awaiting what, int ms, const QString &timeoutError);
    void After(int ms, std::function<void()> then);
    void Connect(std::function<void()> then);
    void Send(const QByteArray &payload, const QString &shown);
    void OnReadyRead();
    void OnReply(const ReplyLine &reply);
    void OnRead();
    void SendFrame(int index);
    void StartUpload();
    void Fail(const QString &error);
    void Stop(const QString &why); // an interruption
    void Succeed();
    void Finish();
    QString Name() const { return request_.modem.mac; }

    UdpHub &hub_;
    Console &console_;
    JobRequest request_;
    JobResult result_;
    QTcpSocket socket_;
    LineAssembler lines_;
    QTimer timer_;
    std::function<void()> onTimer_;
    Awaiting awaiting_ = Awaiting::Nothing;
    QList<QByteArray> frames_;
    int frame_ = 0;          // the frame sent last, from 0; frames_.size() for the commit
    int framesStored_ = 0;   // frames the modem acknowledged
    bool writing_ = false;   // the first frame has gone out
    bool bootSent_ = false;
    bool finished_ = false;
    QElapsedTimer clock_;
    std::unique_ptr<QProcess> upload_;
};

// Runs the jobs, at most `parallel` at a time, until all have finished. On the interruption's first
// signal no further job starts and those running wind down; on its second they stop at once.
void RunJobs(const QList<ModemJob *> &jobs, int parallel, Interruption *interruption = nullptr);
