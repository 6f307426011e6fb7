#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

struct StageFaults;

// The chaos mode (--chaos SEED[:RATE[:STAGES]]): at every occurrence of every stage a generator
// seeded with SEED decides how the modem answers. With probability 1 - RATE it answers right;
// otherwise it picks one misbehaviour the stage allows, with its shape:
//   datagrams (find, sett):  near-miss keyword, garbage hex, an over-long datagram, a delay past
//                            the configurator's wait, silence;
//   lines (login, read, frameN, commit, boot): near-miss keyword, garbage hex, an over-long line,
//                            a "GPRS" line first, the reply split over segments, the reply merged
//                            with the next one, a delay past the wait, silence, a closed connection,
//                            a refusal ("PERROR" or "R/W_ERROR", the command not carried out);
//   connect (just accepted): the connection closed at once;
//   listen (a connection just ended): no listening for a few seconds, so connects are refused.
// Connect and listen misbehave at a third of RATE, or most sessions would never start. STAGES, a
// comma-separated list of stage names, limits the misbehaviour to those stages. Each decision
// depends only on SEED, the stage and how often the stage has occurred, so the same seed replays
// the same decisions for the same exchanges.
class ChaosPlan {
public:
    static constexpr double kDefaultRate = 0.3;

    // Parses SEED[:RATE[:STAGES]]: SEED a 64-bit unsigned number, RATE in 0..1.
    bool Parse(const QString &argument, QString &error);

    bool Active() const { return active_; }
    quint64 Seed() const { return seed_; }
    double Rate() const { return rate_; }

    // The decision for the next occurrence of the stage, with its description for the log.
    StageFaults Decide(const QString &stage);

private:
    bool active_ = false;
    quint64 seed_ = 0;
    double rate_ = kDefaultRate;
    QStringList stages_; // empty: every stage
    QHash<QString, int> occurrences_;
};
