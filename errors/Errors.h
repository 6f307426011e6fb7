#pragma once

#include <QString>
#include <stdexcept>

// Every failure in the tool is an error carrying one message text. Operations show it after their
// own prefix; an error nobody catches ends in the application's default error box.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// A network failure: socket errors carry "Socket Error # <number>\r\n<text>".
class TransportError : public ToolError {
public:
    using ToolError::ToolError;
};

// Message text for an error of any kind, as the default error box and the operations show it.
inline QString ErrorMessage(const std::exception &error)
{
    if (auto *tool = dynamic_cast<const ToolError *>(&error))
        return tool->message();
    return QString::fromLocal8Bit(error.what());
}
