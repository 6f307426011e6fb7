#include "LineServer.h"

#include "ModemConnection.h"

#include <QTcpSocket>

LineServer::LineServer(ModemCommands &commands, FaultPlan &faults, EventLog &log,
                       std::function<void()> memoryChanged)
    : commands_(commands), faults_(faults), log_(log), memoryChanged_(std::move(memoryChanged))
{
    connect(&server_, &QTcpServer::newConnection, this, &LineServer::Accept);
}

bool LineServer::Start(quint16 port, QString &error)
{
    if (!server_.listen(QHostAddress::AnyIPv4, port)) {
        error = QStringLiteral("cannot listen on TCP port %1: %2").arg(port).arg(server_.errorString());
        return false;
    }
    return true;
}

void LineServer::Accept()
{
    while (QTcpSocket *socket = server_.nextPendingConnection())
        new ModemConnection(socket, commands_, faults_, log_, memoryChanged_, this);
}
