#pragma once

#include <QString>
#include <stdexcept>

// A mistake in what the operator asked for: reported before anything is sent to a modem, with exit
// status 2.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};
