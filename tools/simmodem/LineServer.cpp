/*
 * Accepts TCP connections on one IPv4 port and gives each one a ModemConnection for the modem
 * whose address the client reached. Each accepted connection first draws the "connect" stage. In
 * chaos mode, each ended connection also draws a "listen" decision, which may close the server for
 * a while and then reopen it on the same port.
 */
#include "LineServer.h"

#include "EventLog.h"
#include "ModemConnection.h"
#include "ModemSet.h"

#include <QTcpSocket>
#include <QTimer>

LineServer::LineServer(ModemSet &modems, FaultPlan &faults, EventLog &log)
    : modems_(modems), faults_(faults), log_(log)
{
    connect(&server_, &QTcpServer::newConnection, this, &LineServer::Accept);
}

bool LineServer::Start(quint16 port, QString &error)
{
    port_ = port;
    return Listen(error);
}

bool LineServer::Listen(QString &error)
{
    if (!server_.listen(QHostAddress::AnyIPv4, port_)) {
        error = QStringLiteral("cannot listen on TCP port %1: %2").arg(port_).arg(server_.errorString());
        return false;
    }
    return true;
}

void LineServer::Accept()
{
    // One newConnection signal can stand for several pending sockets, so the loop drains them all.
    while (QTcpSocket *socket = server_.nextPendingConnection()) {
        const StageFaults faults = faults_.Take(QStringLiteral("connect"));
        if (!faults.chaos.isEmpty())
            log_.Chaos(faults.chaos);
        // Close at connect drops the socket before any ModemConnection exists; the socket deletes
        // itself once it is disconnected.
        if (faults.Has(FaultKind::Close)) {
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        // The local address the client dialled picks the modem, so several simulated modems can
        // share one port.
        const int index = modems_.IndexOf(socket->localAddress());
        auto *connection = new ModemConnection(socket, modems_.Commands(index), faults_, log_, ModemSet::LogTag(index),
                                               [this, index] { modems_.SaveMemory(index); }, this);
        // destroyed fires when the connection deletes itself after the peer leaves.
        if (faults_.Chaos().Active())
            connect(connection, &QObject::destroyed, this, &LineServer::ConnectionEnded);
    }
}

void LineServer::ConnectionEnded()
{
    const StageFaults faults = faults_.Take(QStringLiteral("listen"));
    log_.Chaos(faults.chaos);
    // While an earlier stop is still running, a new refusal is logged but not applied, so the
    // pauses never overlap.
    if (!faults.Has(FaultKind::Refuse) || !server_.isListening())
        return;
    server_.close();
    QTimer::singleShot(faults.DelayMs(), this, [this, faults] {
        log_.Chaos(faults.LateNote());
        QString error;
        // A failed reopen is only logged, and the server stays closed.
        if (!Listen(error))
            log_.Chaos("listen failed: " + error.toLatin1());
    });
}
