#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class ModemMemory;

// What the modem does with one decoded TCP line: the login line "P", the memory read "R", the
// write frame "W", the commit "S" and the boot request "B". Knows nothing of sockets. As a modem
// does when it restarts on the commit, it then accepts the login its memory holds.
class ModemCommands {
public:
    // With keepLogin the login stays the one given, whatever a commit stores.
    ModemCommands(const QByteArray &user, const QByteArray &password, ModemMemory &memory, bool keepLogin = false);

    // The fault stage a line belongs to ("login", "read", "frame<N>", "commit", "boot"), or an
    // empty text for a line the modem does not answer. frameNumber counts the write frames.
    static QString StageOf(const QByteArray &line, int frameNumber);

    // The answer of a modem that refuses the command of this stage.
    static QByteArray Refusal(const QString &stage);

    // The length of the keyword a reply starts with ("RMEM" of a read reply); the whole reply's
    // length for one that starts with none.
    static qsizetype KeywordLength(const QByteArray &reply);

    // Carries the line out and returns the reply payload (empty: no reply). memoryChanged tells
    // whether a write frame was stored.
    QByteArray Execute(const QByteArray &line, bool &memoryChanged);

    std::function<void()> onCommit; // after a commit, as the modem restarts with its memory

private:
    QByteArray Login(const QByteArray &line) const;
    QByteArray Read(const QByteArray &line) const;
    QByteArray Write(const QByteArray &line, bool &memoryChanged);
    void AdoptStoredLogin();

    QByteArray user_;
    QByteArray password_;
    ModemMemory &memory_;
    bool keepLogin_;
};
