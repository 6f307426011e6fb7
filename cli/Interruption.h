#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// Ctrl-C (SIGINT) and SIGTERM as events of the Qt event loop: the handler only writes the signal's
// number into a pipe, whose reading end the loop watches. The first signal asks the run to wind
// down, the second to stop at once; a third ends the process the default way.
// Install it after the password prompt, which has handlers of its own while the echo is off.
class Interruption : public QObject {
    Q_OBJECT
public:
    Interruption();
    ~Interruption() override; // the default handlers again
    Interruption(const Interruption &) = delete;
    Interruption &operator=(const Interruption &) = delete;

    int Count() const { return count_; }
    bool Requested() const { return count_ > 0; }
    // 128 + the first signal's number: 130 for SIGINT, 143 for SIGTERM.
    int ExitStatus() const { return 128 + first_; }
    QString SignalName() const;

signals:
    void Raised(int count);

private:
    void Read();

    std::unique_ptr<QSocketNotifier> notifier_;
    int count_ = 0;
    int first_ = 0;
};
