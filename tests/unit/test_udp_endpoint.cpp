/*
 * Tests UdpEndpoint, which binds its local port only on the first Send and passes each received
 * datagram to a handler on the UI thread, in order. The tests check that empty datagrams are
 * passed on and oversized ones dropped, and that a handler exception does not stop later
 * deliveries. They also cover bind conflicts, ResolveHost results and errors, and deactivation
 * from inside the handler. FreePort and Peer are plain POSIX loopback sockets that stand in for
 * the other side.
 */
#include "HandOver.h"
#include "Wait.h"
#include "PumpWait.h"
#include "Errors.h"
#include "UdpEndpoint.h"

#include <QList>
#include <functional>

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A free loopback port for the endpoint, and a peer socket that sends to it.
quint16 FreePort()
{
    // Binds port 0 so the kernel picks a free port, reads it back with getsockname and closes the
    // socket, leaving the port free for the endpoint.
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

// A loopback UDP socket bound to a kernel-chosen port, which the endpoint can send to and which
// can send to the endpoint.
struct Peer {
    int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    quint16 port = 0;
    Peer()
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t n = sizeof a;
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&a), &n);
        port = ntohs(a.sin_port);
    }
    ~Peer() { ::close(socket); }
    void SendTo(quint16 to, const QByteArray &data) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        ::sendto(socket, data.constData(), data.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    QByteArray Receive() const
    {
        char buffer[9000];
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        return n < 0 ? QByteArray("<none>") : QByteArray(buffer, n);
    }
};


} // namespace

TEST(UdpEndpoint, DeliversDatagramsInOrderOnTheUiThread)
{
    const quint16 port = FreePort();
    QList<QByteArray> received;
    bool onUiThread = true;
    UdpEndpoint endpoint(
        [&](const QByteArray &d) {
            // This stays true only if every single call ran on the UI thread.
            onUiThread = onUiThread && OnUiThread();
            received << d;
            // The next datagrams still arrive after this throw, so a handler exception does not
            // end delivery.
            if (d == "throw")
                throw std::runtime_error("dropped by the listener");
        },
        port);
    Peer peer;
    EXPECT_FALSE(endpoint.Active());
    endpoint.Send("127.0.0.1", peer.port, "SETT\x01\x02"); // the first send opens the endpoint
    EXPECT_TRUE(endpoint.Active());
    EXPECT_TRUE(WaitUntil([&] { return peer.Receive() == "SETT\x01\x02"; }));

    // An empty datagram is delivered as an empty array, not skipped.
    peer.SendTo(port, "");
    peer.SendTo(port, "throw");
    peer.SendTo(port, QByteArray(8193, 'x')); // over the buffer: not delivered
    peer.SendTo(port, QByteArray(8192, 'y'));
    peer.SendTo(port, "IMIN");
    // Four of the five datagrams arrive; the 8193-byte one is the only one missing.
    ASSERT_TRUE(WaitUntil([&] { return received.size() == 4; }));
    EXPECT_EQ(received[0], "");
    EXPECT_EQ(received[1], "throw");
    EXPECT_EQ(received[2], QByteArray(8192, 'y'));
    EXPECT_EQ(received[3], "IMIN");
    EXPECT_TRUE(onUiThread);
}

TEST(UdpEndpoint, BindConflictIsReportedAndRetried)
{
    const quint16 port = FreePort();
    // Holds the port on all addresses so the endpoint's bind fails.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);

    UdpEndpoint endpoint([](const QByteArray &) {}, port);
    try {
        endpoint.Send("LOCALHOST", 9, "x");
        ADD_FAILURE() << "bind should fail";
    } catch (const TransportError &e) {
        EXPECT_EQ(e.message(), "Could not bind socket. Address and port are already in use.");
    }
    // A failed bind leaves the endpoint inactive, and the next Send tries the bind again.
    EXPECT_FALSE(endpoint.Active());
    ::close(holder);
    endpoint.Send("localhost", 9, "x"); // a later send opens it anew
    EXPECT_TRUE(endpoint.Active());
    endpoint.Deactivate();
    // A second Deactivate on an inactive endpoint does nothing.
    endpoint.Deactivate(); // inactive: nothing happens
    EXPECT_FALSE(endpoint.Active());
}

TEST(UdpEndpoint, HostRule)
{
    // The result is in host byte order, first octet most significant, and "LocalHost" matches in
    // any case.
    EXPECT_EQ(ResolveHost("LocalHost"), 0x7F000001u);
    EXPECT_EQ(ResolveHost("10.0.0.5"), 0x0A000005u);
    try {
        ResolveHost("no-such-host.invalid");
        ADD_FAILURE();
    } catch (const TransportError &e) {
        EXPECT_EQ(e.message(), "Socket Error # 11001\r\nHost not found.");
    }
}

TEST(UdpEndpoint, DeactivationInsideItsOwnHandOverDoesNotDeadlock)
{
    const quint16 port = FreePort();
    Peer peer;
    int handled = 0;
    // Held in a unique_ptr declared before the handler so the handler can reach the endpoint by
    // reference.
    std::unique_ptr<UdpEndpoint> endpoint;
    endpoint = std::make_unique<UdpEndpoint>(
        [&](const QByteArray &) {
            ++handled;
            // Deactivate is called from inside the endpoint's own handler and returns. The
            // datagram queued behind this one is then never handled.
            endpoint->Deactivate(); // like entering the device list during a login wait
            PumpWait(50);
        },
        port);
    endpoint->Send("127.0.0.1", peer.port, "FIND");
    peer.SendTo(port, "one");
    peer.SendTo(port, "two"); // queued behind the first: not delivered after deactivation
    ASSERT_TRUE(WaitUntil([&] { return handled >= 1; }));
    PumpWait(300);
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(endpoint->Active());
    // The port is free again once the old listener has ended: the endpoint opens anew.
    EXPECT_TRUE(WaitUntil([&] {
        try {
            endpoint->Send("127.0.0.1", peer.port, "FIND");
            return true;
        } catch (const TransportError &) {
            return false;
        }
    }));
    peer.SendTo(port, "three");
    // The reopened endpoint delivers again, which brings the count to two.
    EXPECT_TRUE(WaitUntil([&] { return handled == 2; }));
}
