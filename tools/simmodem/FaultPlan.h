#pragma once

#include "ChaosPlan.h"

#include <QByteArray>
#include <QList>
#include <QString>

// Misbehaviour injected at one stage of an exchange, given on the command line as
// STAGE:KIND or STAGE:KIND:TIMES (TIMES = only the first so many occurrences of the stage), or
// chosen by the chaos mode.
enum class FaultKind {
    Silence,  // no answer at all
    Refuse,   // login: "PERROR"; memory commands: "R/W_ERROR"; the command is not carried out.
              // Chaos at "listen": the modem stops listening for delayMs once the connection ends
    Garbage,  // a line of non-hex characters instead of the reply
    Overlong, // a 256-byte line instead of the reply
    Close,    // close the connection instead of answering; the command is not carried out
    Trailing, // the reply keyword followed by one extra byte "!"
    Noise,    // a raw line holding "GPRS" before the reply
    Split,    // the reply line in two TCP segments, 300 ms apart
    Merged,   // one extra encoded line ahead of the reply, both in one TCP segment; at sett, the
              // modem's discovery reply ahead of "SETC" in one datagram
    Crlf,     // the reply line ends in CR LF
    Delay,    // answer after a pause
    NearMiss, // the reply keyword with one byte added, removed or changed
    Hold,     // the reply held back and sent in one TCP segment with the next reply
};

// One byte added, removed or changed at a position of a keyword.
struct KeywordEdit {
    enum Op { Add, Remove, Change };
    Op op = Change;
    int position = 0; // taken modulo the keyword's length (one more for Add)
    char byte = '?';

    // The text with the keyword that starts at keywordAt and is keywordLength bytes long edited.
    QByteArray Apply(QByteArray text, qsizetype keywordAt, qsizetype keywordLength) const;
    QByteArray Describe() const;
};

// A cut of a line into TCP segments: the next part starts at permille of the line's length and
// goes out pauseMs after the one before.
struct Cut {
    int permille = 500;
    int pauseMs = 300;
};

struct Fault {
    QString stage;
    FaultKind kind = FaultKind::Silence;
    int delayMs = 0;
    int remaining = -1; // occurrences still affected; -1 = every occurrence

    // Shapes chosen by the chaos mode; the command-line faults leave them empty.
    QByteArray line;   // Garbage, Overlong: the line sent instead of the reply
    int size = 0;      // Overlong on a datagram: its size
    KeywordEdit edit;  // NearMiss
    QList<Cut> cuts;   // Split
};

// The faults active at one occurrence of a stage.
struct StageFaults {
    QList<Fault> faults;
    QByteArray chaos; // the chaos mode's decision, "<stage> <n> <kind>[ <detail>]"; empty without it

    bool Has(FaultKind kind) const;
    const Fault &Get(FaultKind kind) const; // the first fault of the kind; Has(kind) must hold
    int DelayMs() const;
    // "late <stage> <n>": what the log says when a delayed chaos answer goes out.
    QByteArray LateNote() const;
};

class FaultPlan {
public:
    // Adds one --fault argument; on a malformed one returns false with the reason.
    bool Add(const QString &argument, QString &error);

    // Switches the chaos mode on from a --chaos argument (SEED[:RATE]); it then decides every
    // stage and the --fault arguments must be absent.
    bool SetChaos(const QString &argument, QString &error);
    const ChaosPlan &Chaos() const { return chaos_; }

    // Faults for the next occurrence of the stage; counts down the limited ones.
    StageFaults Take(const QString &stage);

    // Stage names: find, sett (UDP), login, read, frame<N>, commit, boot (TCP). The chaos mode
    // adds connect (a connection just accepted) and listen (a connection just ended).
    static bool IsUdpStage(const QString &stage);
    static bool IsTcpStage(const QString &stage);

private:
    QList<Fault> faults_;
    ChaosPlan chaos_;
};
