// The TCP session with a modem, against a fake modem on 127.0.0.1 that runs in the test thread's
// event loop (the session keeps that loop running while it waits, as it does for the window).
#include "Errors.h"
#include "FakeView.h"
#include "LineCodec.h"
#include "PumpWait.h"
#include "ModemSession.h"
#include "TcpClient.h"
#include "Wait.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kConnectPrefix = QStringLiteral("Невозможно создать подключение. Причина:\r");

QByteArray Line(const QByteArray &plain) { return EncodeLine(plain) + '\n'; }

// A modem listening on an ephemeral loopback port; it records every session and what it received.
class FakeModem {
public:
    struct Session {
        QTcpSocket *socket = nullptr;
        QByteArray received;
        bool closedByTool = false;
    };

    FakeModem()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                const qsizetype index = sessions.size();
                sessions.append({socket, {}, false});
                QObject::connect(socket, &QTcpSocket::readyRead, [this, index] {
                    sessions[index].received += sessions[index].socket->readAll();
                });
                QObject::connect(socket, &QTcpSocket::disconnected,
                                 [this, index] { sessions[index].closedByTool = true; });
            }
        });
    }

    quint16 Port() const { return server_.serverPort(); }
    Session &Last() { return sessions.last(); }

    // One write: on loopback the lines travel in one segment.
    void Send(const QByteArray &bytes)
    {
        Last().socket->write(bytes);
        Last().socket->flush();
    }

    QList<Session> sessions;

private:
    QTcpServer server_;
};

class SessionLinkTest : public testing::Test {
protected:
    SessionLinkTest()
    {
        // The reboot handler notes the mailbox: a marker that shows how far the dispatch has come.
        link.SetRebootHandler([this] {
            mailboxAtReboot << link.mailbox;
            if (rebootThrows)
                throw ToolError(QStringLiteral("reboot failed"));
        });
    }

    ~SessionLinkTest() override
    {
        link.FormClose();
        // No reader may outlive the test that made it.
        EXPECT_TRUE(WaitUntil([&] { return !link.ReaderAlive(); }));
    }

    // Opens a session with a first line and waits until the modem has it and the reader listens.
    void Open()
    {
        const qsizetype before = modem.sessions.size();
        ASSERT_EQ(link.SendLine(Target(), "P"), 0);
        ASSERT_EQ(modem.sessions.size(), before + 1);
        ASSERT_TRUE(WaitUntil([&] { return modem.Last().received.endsWith('\n'); }));
        PumpWait(100); // the reader is now waiting for data
        ASSERT_TRUE(link.ReaderAlive());
    }

    SessionTarget Target(quint16 port = 0) const
    {
        return SessionTarget{INADDR_LOOPBACK, port != 0 ? port : modem.Port()};
    }

    FakeView view;
    FakeModem modem;
    ModemSession link{view};
    QList<QByteArray> mailboxAtReboot;
    bool rebootThrows = false;
};

TEST_F(SessionLinkTest, WritesTheEncodedLineWithOneLfAndReusesTheOpenSession)
{
    const QByteArray payload("W\x00\x19\n\r\xFF tail", 11);
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(link.SendLine(Target(), payload), 0);
    // One connect slice and the 1000 ms settling wait come before the line.
    EXPECT_GE(clock.elapsed(), 1100);
    ASSERT_TRUE(WaitUntil([&] { return modem.Last().received.endsWith('\n'); }));

    const QByteArray wire = modem.Last().received;
    EXPECT_EQ(wire.size(), 2 * (payload.size() + 1) + 1);
    EXPECT_EQ(wire.count('\n'), 1);
    EXPECT_EQ(wire.count('\r'), 0);
    EXPECT_EQ(wire.chopped(1), wire.chopped(1).toUpper());
    EXPECT_EQ(DecodeLine(wire.chopped(1)), payload);
    EXPECT_TRUE(link.Connected());

    clock.restart();
    ASSERT_EQ(link.SendLine(Target(), "S"), 0);
    EXPECT_LT(clock.elapsed(), 500);
    ASSERT_TRUE(WaitUntil([&] { return modem.Last().received.count('\n') == 2; }));
    EXPECT_EQ(modem.sessions.size(), 1);
    EXPECT_EQ(DecodeLine(modem.Last().received.mid(wire.size()).chopped(1)), "S");
    EXPECT_TRUE(view.messages.isEmpty());
}

TEST_F(SessionLinkTest, RefusedConnectionIsReportedAndResetsTheProgressBar)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    view.progress.SetPosition(50);

    EXPECT_EQ(link.SendLine(Target(port), "P"), 1);
    ASSERT_EQ(view.messages.size(), 1);
    EXPECT_EQ(view.messages[0].caption, "Information");
    EXPECT_EQ(view.messages[0].icon, MessageIcon::Information);
    EXPECT_EQ(view.messages[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(view.messages[0].text, kConnectPrefix + "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(view.progress.Position(), 0);
    EXPECT_FALSE(link.Connected());
    EXPECT_FALSE(link.ReaderAlive());
}

// A listener with a full accept queue drops further connection attempts, like a silent modem.
TEST_F(SessionLinkTest, ConnectGivesUpAfterFiveSeconds)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    const quint16 port = ntohs(address.sin_port);

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(link.SendLine(Target(port), "P"), 1);
    EXPECT_GE(clock.elapsed(), 4900);
    EXPECT_LT(clock.elapsed(), 6500);
    ASSERT_EQ(view.messages.size(), 1);
    EXPECT_EQ(view.messages[0].text, kConnectPrefix + "Connect timed out.");
    EXPECT_FALSE(link.Connected());
    ::close(filler);
    ::close(listener);
}

// A session left open by a failed write must not carry a line meant for another modem; a line for
// the same modem keeps using it.
TEST_F(SessionLinkTest, LineForAnotherModemClosesTheSessionToThePreviousOne)
{
    Open();
    FakeModem other;
    ASSERT_EQ(link.SendLine(Target(other.Port()), "P"), 0);
    EXPECT_TRUE(WaitUntil([&] { return modem.Last().closedByTool; }));
    EXPECT_EQ(modem.Last().received.count('\n'), 1);
    ASSERT_EQ(other.sessions.size(), 1);
    ASSERT_TRUE(WaitUntil([&] { return other.Last().received.endsWith('\n'); }));
    EXPECT_EQ(DecodeLine(other.Last().received.chopped(1)), "P");

    ASSERT_EQ(link.SendLine(Target(other.Port()), "S"), 0);
    ASSERT_TRUE(WaitUntil([&] { return other.Last().received.count('\n') == 2; }));
    EXPECT_EQ(other.sessions.size(), 1);
    EXPECT_EQ(modem.sessions.size(), 1);
}

// Every case arrives between a line that sets the mailbox to "RMEMold" and a "REBOOT" marker, all in
// one segment: the marker shows the mailbox as the case left it, and the order of the lines.
TEST_F(SessionLinkTest, ReplyDispatchInOneSegment)
{
    const QByteArray long122(122, '\x01');
    struct Case {
        const char *name;
        QByteArray line;     // as the modem sends it, terminator included
        QByteArray expected; // the mailbox afterwards
    };
    const QByteArray old = "RMEMold";
    const QList<Case> cases = {
        {"PACCGAR", Line("PACCGAR"), "PACCGAR"},
        {"PACCGAR and a blank", Line("PACCGAR "), old},
        {"WSUCCES and more", Line("WSUCCES\x01\x02"), "WSUCCES\x01\x02"},
        {"RMEM with NUL data", Line(QByteArray("RMEM\x00\x05", 6)), QByteArray("RMEM\x00\x05", 6)},
        {"PERROR", Line("PERROR"), "PERROR"},
        {"byte before PERROR", Line("xPERROR"), old},
        {"R/W_ERROR and more", Line("R/W_ERROR 7"), "R/W_ERROR 7"},
        {"keywords are case-sensitive", Line("pACCGAR"), old},
        {"lower-case hex", EncodeLine("PACCGAR").toLower() + '\n', "PACCGAR"},
        {"CR LF: the CR is dropped", EncodeLine("PERROR") + "0\r\n", "PERROR"},
        {"GPRS line", "GPRS" + Line("PACCGAR"), old},
        {"non-hex pair", "Z" + Line("PACCGAR").mid(1), old},
        {"single character", "A\n", old},
        {"empty line", "\n", old},
        {"empty line with CR", "\r\n", old},
        {"255 bytes", EncodeLine("RMEM" + long122) + "0\n", "RMEM" + long122},
        {"254 bytes and CR", EncodeLine("RMEM" + long122) + "\r\n", "RMEM" + long122},
    };
    ASSERT_NO_FATAL_FAILURE(Open());
    QByteArray segment;
    for (const Case &c : cases)
        segment += Line(old) + c.line + Line("REBOOT");
    modem.Send(segment);

    ASSERT_TRUE(WaitUntil([&] { return mailboxAtReboot.size() >= cases.size(); }));
    ASSERT_EQ(mailboxAtReboot.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(mailboxAtReboot[i], cases[i].expected);
    }
    EXPECT_TRUE(link.Connected());
    EXPECT_TRUE(link.ReaderAlive());
    EXPECT_TRUE(view.messages.isEmpty());
}

// Each of these ends the session without a word to the operator; the next line opens a new one.
TEST_F(SessionLinkTest, RepliesThatCloseTheSession)
{
    const QByteArray long122(122, '\x01');
    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray expected; // the mailbox afterwards
        bool rebootThrows = false;
    };
    const QList<Case> cases = {
        {"RESETOK", Line("RESETOK and more"), "RESETOK and more"},
        {"256-byte line", EncodeLine("RMEM" + long122 + 'x') + '\n', "before"},
        {"255 bytes and CR", EncodeLine("RMEM" + long122) + "0\r\n", "before"},
        {"300 bytes without LF", QByteArray(300, 'A'), "before"},
        {"an error in the dispatch", Line("REBOOT"), "before", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Open());
        link.mailbox = "before";
        rebootThrows = c.rebootThrows;
        modem.Send(c.bytes);
        ASSERT_TRUE(WaitUntil([&] { return !link.ReaderAlive(); }));
        EXPECT_FALSE(link.Connected());
        EXPECT_EQ(link.mailbox, c.expected);
        EXPECT_TRUE(WaitUntil([&] { return modem.Last().closedByTool; }));
        EXPECT_TRUE(view.messages.isEmpty());
    }
    EXPECT_EQ(modem.sessions.size(), cases.size());
}

TEST_F(SessionLinkTest, LinesBeforeThePeerClosesAreStillDispatched)
{
    for (const QByteArray tail : {QByteArray(), QByteArray("4A4")}) {
        SCOPED_TRACE(tail.isEmpty() ? "nothing after the last LF" : "a partial line after the last LF");
        ASSERT_NO_FATAL_FAILURE(Open());
        modem.Send(Line("RMEM1") + Line("WSUCCES2") + tail);
        modem.Last().socket->disconnectFromHost();
        ASSERT_TRUE(WaitUntil([&] { return !link.ReaderAlive(); }));
        EXPECT_EQ(link.mailbox, "WSUCCES2");
        EXPECT_FALSE(link.Connected());
        EXPECT_TRUE(view.messages.isEmpty());
    }
}

TEST_F(SessionLinkTest, QuietSessionStaysOpenPastTheReadWait)
{
    Open();
    PumpWait(3500);
    EXPECT_TRUE(link.Connected());
    EXPECT_TRUE(link.ReaderAlive());
    modem.Send(Line("PACCGAR"));
    EXPECT_TRUE(WaitUntil([&] { return link.mailbox == "PACCGAR"; }));
}

TEST_F(SessionLinkTest, FormCloseEndsTheSessionAtOnceAndSilently)
{
    link.FormClose(); // nothing open: nothing happens
    Open();
    QElapsedTimer clock;
    clock.start();
    link.FormClose();
    EXPECT_LT(clock.elapsed(), 100);
    EXPECT_FALSE(link.Connected());
    // The reader's wait ends with the close, well before its 3000 ms read wait runs out.
    EXPECT_TRUE(WaitUntil([&] { return !link.ReaderAlive(); }, 1000));
    EXPECT_TRUE(WaitUntil([&] { return modem.Last().closedByTool; }));
    EXPECT_TRUE(view.messages.isEmpty());
}

// The firmware update disconnects and at once sends on a new connection: the old reader's
// close-session must leave the new connection alone.
TEST_F(SessionLinkTest, OldReaderLeavesANewerConnectionAlone)
{
    Open();
    link.Disconnect();
    ASSERT_EQ(link.SendLine(Target(), "B"), 0);
    PumpWait(300);
    EXPECT_EQ(modem.sessions.size(), 2);
    EXPECT_TRUE(link.Connected());
    EXPECT_TRUE(link.ReaderAlive());
    EXPECT_FALSE(modem.Last().closedByTool);
    modem.Send(Line("PACCGAR"));
    EXPECT_TRUE(WaitUntil([&] { return link.mailbox == "PACCGAR"; }));
}

// The client on its own, with no reader: what writes and reads report after a close.
TEST(TcpClientTest, WriteAndReadAfterClose)
{
    FakeModem modem;
    TcpClient client;
    EXPECT_FALSE(client.Connected());
    try {
        client.Write("x");
        ADD_FAILURE() << "no error";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.message(), "Not Connected");
    }

    client.Connect(INADDR_LOOPBACK, modem.Port(), 5000, 125);
    ASSERT_TRUE(WaitUntil([&] { return !modem.sessions.isEmpty(); }));
    const std::shared_ptr<TcpConnection> connection = client.Connection();
    modem.Send("AB\r\nC");
    modem.Last().socket->disconnectFromHost();
    PumpWait(100);
    EXPECT_EQ(connection->ReadLine(), "AB");
    EXPECT_EQ(connection->ReadLine(), ""); // the peer closed with "C" unfinished
    EXPECT_FALSE(client.Connected());
    try {
        connection->ReadLine();
        ADD_FAILURE() << "no error";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.message(), "Connection Closed Gracefully.");
    }
    try {
        client.Write("x");
        ADD_FAILURE() << "no error";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.message(), "Connection Closed Gracefully.");
    }
    client.Disconnect();
    try {
        connection->ReadLine();
        ADD_FAILURE() << "no error";
    } catch (const TransportError &error) {
        EXPECT_EQ(error.message(), "Not Connected");
    }
}

// A modem that vanishes while the tool keeps writing gives a socket error, never SIGPIPE.
TEST(TcpClientTest, WritingToAVanishedPeerRaisesAnError)
{
    FakeModem modem;
    TcpClient client;
    client.Connect(INADDR_LOOPBACK, modem.Port(), 5000, 125);
    ASSERT_TRUE(WaitUntil([&] { return !modem.sessions.isEmpty(); }));
    modem.Last().socket->abort();
    PumpWait(50);
    // Qt's own sockets ignore SIGPIPE for the whole process; the tool has none of them.
    const auto previous = std::signal(SIGPIPE, SIG_DFL);
    try {
        for (int i = 0; i < 100; ++i) {
            client.Write(QByteArray(1000, 'A'));
            PumpWait(10);
        }
        ADD_FAILURE() << "no error";
    } catch (const TransportError &error) {
        EXPECT_TRUE(error.message().startsWith("Socket Error # 1005")) << error.message().toStdString();
    }
    std::signal(SIGPIPE, previous);
}

} // namespace
