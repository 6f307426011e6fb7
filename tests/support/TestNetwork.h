#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The test network: a bridge with the tool and up to four modems, each host in a network namespace
// of its own that this process made, 10.231.0.0/24, so nothing reaches the machine's own network.
// The test process itself runs in the tool's namespace.
class TestNetwork {
public:
    // Creates, with names unique to this process ("tlm<pid>-br", "-tool", "-m1".."-m4", "-silent"),
    // the bridge namespace, the tool namespace 10.231.0.1/24 with a route for 255.255.255.255,
    // modem namespaces 10.231.0.11..14 and a silent host 10.231.0.20 that answers nothing (a TCP
    // connect to it hangs). Then moves this process, still single-threaded, into the tool namespace.
    // Namespaces left behind by test processes that have died are deleted first.
    // Returns false and prints why on failure.
    static bool SetUpForProcess();
    static void TearDownForProcess(); // deletes every namespace it made, with its /etc/netns dir

    static QString ToolAddress();          // "10.231.0.1"
    static QString ModemAddress(int host); // host 1..4 -> "10.231.0.11".."10.231.0.14"
    static QString ModemNamespace(int host);
    static QString SilentAddress();        // "10.231.0.20"
};

// A tolmar-simmodem process in a modem namespace, started with --ip <its address>, the extra
// arguments, and a log, memory and ready file of its own; the constructor waits until it listens
// (at most 5 s, a test failure otherwise) and the destructor kills it.
class SimModem {
public:
    explicit SimModem(int host, const QStringList &extraArgs = {});
    ~SimModem();
    SimModem(const SimModem &) = delete;
    SimModem &operator=(const SimModem &) = delete;

    QString Address() const;
    void Kill(); // the modem goes away, its connections with it
    bool IsReady() const { return ready_; }

    QList<QByteArray> ReceivedLines() const;     // decoded payloads of the TCP lines received, in order
    QList<QByteArray> ReceivedRawLines() const;  // the lines as received, without LF
    QList<QByteArray> ReceivedDatagrams() const; // UDP payloads received
    int Connections() const;                     // connections accepted
    QByteArray Memory() const;                   // the 152 bytes at modem addresses 25..176
    QString Log() const;                         // the whole event log (Latin-1), for checks and messages

private:
    QByteArray LogBytes() const;
    QList<QByteArray> LogLines(const QByteArray &prefix) const;

    int host_;
    QTemporaryDir dir_;
    QProcess process_;
    bool ready_ = false;
};

// A TFTP server (tftpd-hpa) in a modem namespace serving a fresh directory; without acceptUploads
// it refuses new files. The constructor waits until the server answers.
class TftpServer {
public:
    explicit TftpServer(int host, bool acceptUploads = true);
    ~TftpServer();
    TftpServer(const TftpServer &) = delete;
    TftpServer &operator=(const TftpServer &) = delete;

    QString Directory() const;

private:
    QTemporaryDir dir_;
    QProcess process_;
};
