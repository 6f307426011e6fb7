/*
 * Turns a chaos seed into a per-stage decision about how the simulated modem answers. Parse reads
 * SEED[:RATE[:STAGES]] and marks the plan active. Each Decide call counts the stage's occurrence
 * and seeds a generator from the seed, a hash of the stage name and that count. It then draws
 * whether to misbehave, which misbehaviour from the stage's list, and the misbehaviour's shape.
 * Decide, ChoicesOf and Shape take their draws in a fixed order, so reordering or adding a draw
 * changes what every existing seed replays.
 */
#include "ChaosPlan.h"

#include "FaultPlan.h"

#include <QList>

namespace {

// Past the configurator's waits: six timer events for the discovery and authorization answers,
// 2.5 s for a login or write reply, 3 s for the read reply.
constexpr int kUdpDelayMinMs = 6200;
constexpr int kUdpDelayMaxMs = 7500;
constexpr int kLineDelayMinMs = 3200;
constexpr int kLineDelayMaxMs = 4500;
constexpr int kRefuseMinMs = 2000;
constexpr int kRefuseMaxMs = 8000;
// Over-long faults start one past these sizes: a line of 256 to 600 hex characters, a datagram of
// 8193 to 8992 bytes.
constexpr int kTcpLineLimit = 255;
constexpr int kUdpBufferLimit = 8192;

const char kHexDigits[] = "0123456789ABCDEF";

// SplitMix64: small, fast and the same on every platform and compiler.
class Generator {
public:
    explicit Generator(quint64 state) : state_(state) {}

    quint64 Next()
    {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The top 53 bits scaled by 2^-53 give a value in [0, 1), so a rate of 0 never misbehaves and
    // a rate of 1 always does.
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    // Inclusive on both ends: Between(1, 3) takes Next() % 3 and yields 1, 2 or 3.
    int Between(int low, int high) { return low + static_cast<int>(Next() % static_cast<quint64>(high - low + 1)); }

    QByteArray Hex(int length)
    {
        QByteArray text(length, Qt::Uninitialized);
        for (char &c : text)
            c = kHexDigits[Next() % 16];
        return text;
    }

private:
    quint64 state_;
};

// Folds each UTF-16 unit of the stage name into the hash, so different stages draw from different
// sequences under the same seed.
quint64 StageHash(const QString &stage)
{
    quint64 hash = 0xCBF29CE484222325ULL; // FNV-1a
    for (const QChar c : stage) {
        hash ^= c.unicode();
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

struct Choice {
    const char *name;
    FaultKind kind;
};

const QList<Choice> kDatagramChoices = {
    {"nearmiss", FaultKind::NearMiss}, {"garbage", FaultKind::Garbage}, {"overlong", FaultKind::Overlong},
    {"delay", FaultKind::Delay},       {"silence", FaultKind::Silence},
};
const QList<Choice> kLineChoices = {
    {"nearmiss", FaultKind::NearMiss}, {"garbage", FaultKind::Garbage}, {"overlong", FaultKind::Overlong},
    {"gprs", FaultKind::Noise},        {"split", FaultKind::Split},     {"merged", FaultKind::Hold},
    {"delay", FaultKind::Delay},       {"silence", FaultKind::Silence}, {"close", FaultKind::Close},
    {"refuse", FaultKind::Refuse},
};
const QList<Choice> kConnectChoices = {{"close", FaultKind::Close}};
const QList<Choice> kListenChoices = {{"refuse", FaultKind::Refuse}};

// Connect and listen each allow one misbehaviour. Any other stage picks from the datagram list
// when it is a UDP stage and from the line list otherwise.
const QList<Choice> &ChoicesOf(const QString &stage)
{
    if (stage == QLatin1String("connect"))
        return kConnectChoices;
    if (stage == QLatin1String("listen"))
        return kListenChoices;
    return FaultPlan::IsUdpStage(stage) ? kDatagramChoices : kLineChoices;
}

// Fills in the shape of the fault and returns its description.
QByteArray Shape(Fault &fault, Generator &random)
{
    const bool datagram = FaultPlan::IsUdpStage(fault.stage);
    switch (fault.kind) {
    case FaultKind::NearMiss:
        // One of the first three edit operations, a position 0..15 and a printable non-space byte;
        // the edit describes itself.
        fault.edit.op = static_cast<KeywordEdit::Op>(random.Next() % 3);
        fault.edit.position = random.Between(0, 15);
        fault.edit.byte = static_cast<char>(random.Between(0x21, 0x7E));
        return fault.edit.Describe();
    case FaultKind::Garbage:
        fault.line = random.Hex(random.Between(1, 100));
        return QByteArray::number(fault.line.size());
    case FaultKind::Overlong:
        if (datagram) {
            fault.size = random.Between(kUdpBufferLimit + 1, kUdpBufferLimit + 800);
            return QByteArray::number(fault.size);
        }
        fault.line = random.Hex(random.Between(kTcpLineLimit + 1, 600));
        return QByteArray::number(fault.line.size());
    case FaultKind::Split: {
        QByteArrayList parts;
        // One to three cuts, each a position in thousandths of the reply (1..999) and a pause of
        // 20..400 ms, described as, for example, "500@120,33@40".
        for (int i = random.Between(1, 3); i > 0; --i) {
            fault.cuts << Cut{random.Between(1, 999), random.Between(20, 400)};
            const Cut &cut = fault.cuts.last();
            parts << QByteArray::number(cut.permille) + '@' + QByteArray::number(cut.pauseMs);
        }
        return parts.join(',');
    }
    case FaultKind::Delay:
        fault.delayMs = datagram ? random.Between(kUdpDelayMinMs, kUdpDelayMaxMs)
                                 : random.Between(kLineDelayMinMs, kLineDelayMaxMs);
        return QByteArray::number(fault.delayMs);
    case FaultKind::Refuse:
        // Outside listen a refusal has no shape; listen draws how long it stays closed, 2000..8000
        // ms.
        if (fault.stage != QLatin1String("listen"))
            return QByteArray(); // the refusal reply
        fault.delayMs = random.Between(kRefuseMinMs, kRefuseMaxMs);
        return QByteArray::number(fault.delayMs);
    default:
        return QByteArray();
    }
}

} // namespace

bool ChaosPlan::Parse(const QString &argument, QString &error)
{
    const QStringList parts = argument.split(QLatin1Char(':'));
    // More than three colon-separated parts fail; a seed alone keeps the default rate and every
    // stage.
    bool ok = parts.size() <= 3;
    if (ok)
        seed_ = parts[0].toULongLong(&ok);
    if (ok && parts.size() >= 2) {
        rate_ = parts[1].toDouble(&ok);
        ok = ok && rate_ >= 0.0 && rate_ <= 1.0;
    }
    if (ok && parts.size() == 3) {
        stages_ = parts[2].split(QLatin1Char(','));
        for (const QString &stage : std::as_const(stages_)) {
            // Each listed name must be a known UDP or TCP stage, connect or listen; one unknown
            // name fails the whole argument.
            ok = ok && (FaultPlan::IsUdpStage(stage) || FaultPlan::IsTcpStage(stage)
                        || stage == QLatin1String("connect") || stage == QLatin1String("listen"));
        }
    }
    if (!ok) {
        error = QStringLiteral("chaos '%1': expected SEED[:RATE[:STAGES]], SEED a number, RATE 0..1, STAGES "
                               "stage names separated by commas").arg(argument);
        return false;
    }
    active_ = true;
    return true;
}

StageFaults ChaosPlan::Decide(const QString &stage)
{
    // Counting starts at 1 and runs for stages outside STAGES too, so the filter does not change
    // which count an occurrence gets.
    const int occurrence = ++occurrences_[stage];
    Generator random(seed_ ^ StageHash(stage) ^ (static_cast<quint64>(occurrence) * 0xD6E8FEB86659FD93ULL));
    StageFaults decided;
    decided.chaos = stage.toLatin1() + ' ' + QByteArray::number(occurrence) + ' ';
    const QList<Choice> &choices = ChoicesOf(stage);
    const bool connection = stage == QLatin1String("connect") || stage == QLatin1String("listen");
    // A stage outside a non-empty STAGES list gets rate 0; with RATE 0.3, connect and listen
    // misbehave at 0.1.
    const double rate = stages_.isEmpty() || stages_.contains(stage) ? (connection ? rate_ / 3 : rate_) : 0.0;
    if (random.Unit() >= rate) {
        decided.chaos += "right";
        return decided;
    }
    // The second draw picks the kind and Shape uses the draws after it, so the log line reads, for
    // example, "read 3 delay 3870".
    const Choice &choice = choices[static_cast<int>(random.Next() % choices.size())];
    Fault fault;
    fault.stage = stage;
    fault.kind = choice.kind;
    decided.chaos += choice.name;
    const QByteArray detail = Shape(fault, random);
    // A kind with an empty shape, such as a line refusal, ends the description at its name.
    if (!detail.isEmpty())
        decided.chaos += ' ' + detail;
    decided.faults << fault;
    return decided;
}
