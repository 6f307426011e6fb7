#pragma once

#include "ModemRecord.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class Interruption;

// A modem as its discovery answer shows it.
struct FoundModem {
    recEthModem values;
    QByteArray identity; // what its authorization request carries
    QString mac;         // MacListText
    QString ip;          // DottedText
};

// Why a datagram did not go out. noRoom: the kernel had no room for it just now (with hundreds of
// modems its neighbour table or its buffers are full), so it is worth sending again shortly.
struct SendError {
    QString text;
    bool noRoom = false;
};

// What the operator may do when the kernel has no room to send.
extern const QString kNoRoomAdvice;
// How long a job waits before it sends again a datagram the kernel had no room for.
inline constexpr int kNoRoomRetryMs = 50;

// Where and how often the search goes out.
struct SearchOptions {
    QStringList interfaces;         // only these interfaces' broadcast addresses; none: every interface's and 255.255.255.255
    QList<QHostAddress> broadcasts; // directed broadcasts to routed subnets, besides
    int repeat = 3;                 // requests, spread over the first part of the timeout
    int timeoutMs = 0;
    int waitSeconds = 60;           // for another tolmar to finish with the port
};

// The addresses the search goes to: 255.255.255.255 and the broadcast address of every interface
// that is up, not loopback and can broadcast (or those of the named interfaces), then the directed
// broadcasts, each once. Raises UsageError for an interface that does not exist or has no IPv4
// broadcast address.
QList<QHostAddress> SearchDestinations(const SearchOptions &options);

// The one UDP socket of a run, on the tool's port: the search request and its answers, and the
// authorization requests, whose answers go to the job waiting for that modem's address. A datagram
// may be both: as in the window, it is listed as an answer to the search and then taken as the
// authorization answer.
class UdpHub : public QObject {
    Q_OBJECT
public:
    UdpHub();
    ~UdpHub() override;
    // Takes the machine's tolmar lock (waiting up to waitSeconds for another tolmar to finish; on
    // an interruption it stops waiting), then binds the tool's port with a receive buffer for
    // hundreds of simultaneous answers. Raises LocalFailure when the lock or the port stays taken.
    void Open(int waitSeconds = 0, const Interruption *interruption = nullptr);
    // Sends the search request to each address. Returns each that failed with its error; an empty
    // list when every one went out.
    QList<std::pair<QHostAddress, SendError>> Find(const QList<QHostAddress> &destinations);
    // Answers the kernel dropped since the socket was opened because its buffer was full.
    quint32 Dropped() const { return dropped_; }
    // One modem per MAC address, in the order they first answered; a modem that answers again
    // with other data is the same modem, as its last answer shows it.
    const QList<FoundModem> &Found() const { return found_; }
    std::function<void()> onFound; // after each new or changed answer

    // The MAC addresses of the modems that announce the address, in the order they answered.
    QStringList MacsAt(const QString &ip) const;
    // Why nothing may be sent to the modem's address: more than one modem announces it (modems
    // fresh from the factory all do). Empty when the address is its own.
    QString SharedAddressError(const FoundModem &modem) const;

    // Where a later search goes (AwaitAnswer): the destinations of the run's search.
    void SetSearchDestinations(const QList<QHostAddress> &destinations) { lastDestinations_ = destinations; }
    // A modem restarted by a commit answers the search with what it now holds, and is known by
    // that answer: onAnswer runs with the next answer from the MAC address. Until then the search
    // request goes to the last search's destinations once every answer-timer interval, one for
    // every modem waiting.
    void AwaitAnswer(const QString &mac, std::function<void(const FoundModem &)> onAnswer);
    void ForgetAnswer(const QString &mac);

    // Sends the authorization request to the modem; onAnswer runs on the answer from its address.
    // Returns the error when the request could not be sent.
    std::optional<SendError> SendAuthorizationRequest(const FoundModem &modem, const QByteArray &request,
                                                      std::function<void()> onAnswer);
    void Forget(quint32 address);
    int ReceiveBufferBytes() const { return receiveBuffer_; }

private:
    void Read();
    void DropQueuedErrors();
    void TakeDiscoveryReply(const QByteArray &data);
    void TakeAuthorizationAnswer(quint32 sender);
    void SearchAgain();
    std::optional<SendError> Send(const QByteArray &datagram, const QHostAddress &to) const;

    int fd_ = -1;
    int lockFd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    QByteArray buffer_;
    quint32 dropped_ = 0;
    QList<FoundModem> found_;
    QHash<QString, qsizetype> byMac_;
    QHash<quint32, std::function<void()>> waiting_;
    QHash<QString, std::function<void(const FoundModem &)>> awaitingAnswer_; // by MAC
    QList<QHostAddress> lastDestinations_;
    QTimer *researching_ = nullptr; // repeats the search while a modem awaits its answer
    int receiveBuffer_ = 0;
};

// Runs a discovery pass: the search request to every destination, options.repeat times over the
// first part of the timeout; ends after the timeout, on an interruption, or shortly after done()
// first says so (long enough for a second modem announcing a wanted modem's address to be heard
// too). Raises LocalFailure when the first request could go to no destination at all; warns on
// stderr of a destination it could not reach and of answers the kernel dropped.
void Discover(UdpHub &hub, const SearchOptions &options, const std::function<bool()> &done,
              const Interruption *interruption = nullptr);
