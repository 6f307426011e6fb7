#include "ClientHandleThread.h"

#include "HandOver.h"
#include "TcpClient.h"

#include <QCoreApplication>
#include <thread>

std::shared_ptr<TClientHandleThread> TClientHandleThread::Start(std::shared_ptr<TcpConnection> connection,
                                                                Dispatch dispatch, CloseSession closeSession)
{
    std::shared_ptr<TClientHandleThread> reader(new TClientHandleThread);
    // Detached: the thread owns itself and its connection, and nobody ever waits for it.
    std::thread(&TClientHandleThread::Execute, reader, std::move(connection), std::move(dispatch),
                std::move(closeSession))
        .detach();
    return reader;
}

void TClientHandleThread::Execute(std::shared_ptr<TClientHandleThread> self,
                                  std::shared_ptr<TcpConnection> connection, Dispatch dispatch,
                                  CloseSession closeSession)
{
    while (!self->terminated_) {
        if (!connection || !connection->Connected()) {
            self->terminated_ = true;
            break;
        }
        try {
            self->line = connection->ReadLine();
            if (!self->line.isEmpty() && QCoreApplication::instance())
                HandOver([&] { dispatch(*self); });
        } catch (...) {
            // Nothing is shown. A reader that was told to stop has had its connection closed by
            // whoever stopped it, and at the process's end there may be no application left.
            if (!self->terminated_ && QCoreApplication::instance()) {
                try {
                    HandOver([&] { closeSession(connection); });
                } catch (...) {
                }
            }
            self->terminated_ = true;
        }
    }
    connection.reset(); // the last owner releases the socket
    self->finished_ = true;
}
