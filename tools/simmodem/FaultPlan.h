#pragma once

#include <QList>
#include <QString>

// Misbehaviour injected at one stage of an exchange, given on the command line as
// STAGE:KIND or STAGE:KIND:TIMES (TIMES = only the first so many occurrences of the stage).
enum class FaultKind {
    Silence,  // no answer at all
    Refuse,   // login: "PERROR"; memory commands: "R/W_ERROR"; the command is not carried out
    Garbage,  // a line of non-hex characters instead of the reply
    Overlong, // a 256-byte line instead of the reply
    Close,    // close the connection instead of answering; the command is not carried out
    Trailing, // the reply keyword followed by one extra byte "!"
    Noise,    // a raw line holding "GPRS" before the reply
    Split,    // the reply line in two TCP segments, 300 ms apart
    Merged,   // one extra encoded line ahead of the reply, both in one TCP segment
    Crlf,     // the reply line ends in CR LF
    Delay,    // answer after a pause
};

struct Fault {
    QString stage;
    FaultKind kind = FaultKind::Silence;
    int delayMs = 0;
    int remaining = -1; // occurrences still affected; -1 = every occurrence
};

// The faults active at one occurrence of a stage.
struct StageFaults {
    QList<Fault> faults;

    bool Has(FaultKind kind) const;
    int DelayMs() const;
};

class FaultPlan {
public:
    // Adds one --fault argument; on a malformed one returns false with the reason.
    bool Add(const QString &argument, QString &error);

    // Faults for the next occurrence of the stage; counts down the limited ones.
    StageFaults Take(const QString &stage);

    // Stage names: find, sett (UDP), login, read, frame<N>, commit, boot (TCP).
    static bool IsUdpStage(const QString &stage);
    static bool IsTcpStage(const QString &stage);

private:
    QList<Fault> faults_;
};
