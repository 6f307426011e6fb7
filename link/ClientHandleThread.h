#pragma once

#include <QByteArray>
#include <atomic>
#include <functional>
#include <memory>

class TcpConnection;

// TClientHandleThread: the reader of one connection. It reads the modem's lines and hands each
// non-empty one to the user-interface thread, waiting until it has been dispatched there. On any
// error it hands over the close-session of its own connection and ends. It frees itself when it
// ends; the window may keep its shared pointer and ask Finished() at any time.
class TClientHandleThread {
public:
    // Runs on the user-interface thread for each line, which is in the reader's field; an error
    // it raises ends the reader.
    using Dispatch = std::function<void(TClientHandleThread &reader)>;
    // Runs on the user-interface thread after a read or dispatch error: close-session, applied to
    // the given connection only.
    using CloseSession = std::function<void(const std::shared_ptr<TcpConnection> &served)>;

    // Creates the reader for the connection and starts it.
    static std::shared_ptr<TClientHandleThread> Start(std::shared_ptr<TcpConnection> connection,
                                                      Dispatch dispatch, CloseSession closeSession);

    TClientHandleThread(const TClientHandleThread &) = delete;
    TClientHandleThread &operator=(const TClientHandleThread &) = delete;

    // Asks the reader to stop. It looks between lines only; whoever stops it also closes the
    // connection, which ends a waiting read.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    bool Finished() const { return finished_; }

    // The last line read, then the dispatch's decoded text; touched by the user-interface thread
    // only while the reader waits for it.
    QByteArray line;

private:
    TClientHandleThread() = default;
    static void Execute(std::shared_ptr<TClientHandleThread> self, std::shared_ptr<TcpConnection> connection,
                        Dispatch dispatch, CloseSession closeSession);

    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
};
