#pragma once

#include "DeviceTable.h"
#include "Fields.h"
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
// authorization requests, whose answers go to the job waiting for that modem's address.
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
    // Every answer, each distinct answer once, in the order they came.
    const QList<FoundModem> &Found() const { return found_; }
    std::function<void()> onFound; // after each new answer

    // Sends "SETT" with the modem's identity; onAnswer runs on the "SETC" from its address. Returns
    // the socket's error text when the request could not be sent.
    QString SendAuthorizationRequest(const FoundModem &modem, std::function<void()> onAnswer);
    void Forget(quint32 address);
    int ReceiveBufferBytes() const { return receiveBuffer_; }

private:
    void Read();

    QUdpSocket socket_;
    QList<FoundModem> found_;
    QSet<QByteArray> identities_;
    QHash<quint32, std::function<void()>> waiting_;
    int receiveBuffer_ = 0;
};

// Runs a discovery pass: ends after the timeout, or as soon as done() says so.
void Discover(UdpHub &hub, const QString &interfaceName, int timeoutMs, const std::function<bool()> &done);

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

struct FieldDiff {
    const CliField *field;
    QString before;
    QString after;
};

struct JobResult {
    bool ok = false;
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
    int frame_ = 0;
    bool finished_ = false;
    QElapsedTimer clock_;
    std::unique_ptr<QProcess> upload_;
};

// Runs the jobs, at most `parallel` at a time, until all have finished.
void RunJobs(const QList<ModemJob *> &jobs, int parallel);
