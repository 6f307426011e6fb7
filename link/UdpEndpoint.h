#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

// IdUDPServer1: the tool's one UDP socket, bound to 0.0.0.0 at the local port it is given. It opens itself on the first send
// and then runs a listener thread that hands every received datagram to the user-interface thread,
// waiting until the handler has returned there. Datagrams are handled one at a time, in order.
class UdpEndpoint {
public:
    using ReadHandler = std::function<void(const QByteArray &datagram)>;

    UdpEndpoint(ReadHandler onRead, quint16 localPort);
    ~UdpEndpoint();
    UdpEndpoint(const UdpEndpoint &) = delete;
    UdpEndpoint &operator=(const UdpEndpoint &) = delete;

    // Both raise TransportError with the endpoint's message texts.
    void Broadcast(const QByteArray &data, quint16 port);
    void Send(const QString &host, quint16 port, const QByteArray &data);

    // Stops the listener, closes the socket and waits for the listener while still running its
    // hand-overs. Called from inside one of the listener's own hand-overs it cannot wait: the
    // listener then ends, and closes the socket, as soon as that hand-over returns.
    void Deactivate();
    bool Active() const { return listener_ != nullptr; }

    // The same to an address in host byte order.
    void SendTo(quint32 address, quint16 port, const QByteArray &data);

private:
    struct Listener;
    void Activate();

    ReadHandler onRead_;
    quint16 localPort_;
    std::shared_ptr<Listener> listener_;
};

// The endpoint's host rule: "LOCALHOST" in any case is 127.0.0.1, a dotted quad is used as it is,
// anything else is looked up. Raises "Socket Error # 11001\r\nHost not found.". Host byte order.
quint32 ResolveHost(const QString &host);
