/*
 * Turns the --fault and --chaos arguments into a plan and hands out, for each occurrence of a
 * stage, the faults that apply to it. Add checks the stage name, the kind and the optional count
 * of each --fault argument before storing it. Take then scans the stored list on every occurrence
 * and counts limited faults down. When the chaos mode is on, Take asks ChaosPlan::Decide instead;
 * since SetChaos and Add each refuse to go with the other, the list is then empty.
 */
#include "FaultPlan.h"

#include <QRegularExpression>

namespace {

struct KindName {
    const char *name;
    FaultKind kind;
    bool onUdp; // whether it makes sense for a datagram answer
};

// Delay has no entry because Add parses "delay=<ms>" apart. The names are distinct, so a kind
// matches at most one entry.
const KindName kKinds[] = {
    {"silence", FaultKind::Silence, true},   {"refuse", FaultKind::Refuse, false},
    {"garbage", FaultKind::Garbage, true},   {"overlong", FaultKind::Overlong, false},
    {"close", FaultKind::Close, false},      {"trailing", FaultKind::Trailing, false},
    {"noise", FaultKind::Noise, false},      {"split", FaultKind::Split, false},
    {"merged", FaultKind::Merged, true},     {"crlf", FaultKind::Crlf, false},
    {"nearmiss", FaultKind::NearMiss, true}, {"hold", FaultKind::Hold, false},
};

} // namespace

bool StageFaults::Has(FaultKind kind) const
{
    for (const Fault &fault : faults) {
        if (fault.kind == kind)
            return true;
    }
    return false;
}

const Fault &StageFaults::Get(FaultKind kind) const
{
    for (const Fault &fault : faults) {
        if (fault.kind == kind)
            return fault;
    }
    // Has(kind) must hold; the return after the assert only satisfies the return type.
    Q_ASSERT(false);
    return faults.first();
}

// Adds up the delays of all faults of the occurrence, e.g. "read:delay=100" and "read:delay=50"
// together give 150 ms.
int StageFaults::DelayMs() const
{
    int total = 0;
    for (const Fault &fault : faults)
        total += fault.delayMs;
    return total;
}

QByteArray StageFaults::LateNote() const
{
    // chaos reads "<stage> <n> <kind>...". The second search starts after the first space, so
    // left() keeps "<stage> <n>": "read 3 delay 200" gives "late read 3". Without a second space,
    // left(-1) keeps the whole text.
    const qsizetype stageEnd = chaos.indexOf(' ');
    return "late " + chaos.left(chaos.indexOf(' ', stageEnd + 1));
}

QByteArray KeywordEdit::Apply(QByteArray text, qsizetype keywordAt, qsizetype keywordLength) const
{
    // A keyword outside the text, or of no length, leaves the text as it is.
    if (keywordLength <= 0 || keywordAt < 0 || keywordAt + keywordLength > text.size())
        return text;
    switch (op) {
    case Add:
        // Add takes position modulo one more than the length, so it may insert right after the
        // keyword. For keyword length 4 and position 6, Add inserts at offset 1 and Remove removes
        // offset 2.
        text.insert(keywordAt + position % (keywordLength + 1), byte);
        break;
    case Remove:
        text.remove(keywordAt + position % keywordLength, 1);
        break;
    case Change: {
        char &target = text[keywordAt + position % keywordLength];
        // A change to the same byte would be no change at all.
        target = target != byte ? byte : (byte == '#' ? '$' : '#');
        break;
    }
    }
    return text;
}

QByteArray KeywordEdit::Describe() const
{
    // Indexed by op, so the order must follow the Op enum. Example output: "add@2=21" for '!'. The
    // byte is printed as unsigned hex without a leading zero.
    static const char *const kOps[] = {"add", "remove", "change"};
    QByteArray text = QByteArray(kOps[op]) + '@' + QByteArray::number(position);
    if (op != Remove)
        text += '=' + QByteArray::number(static_cast<quint8>(byte), 16);
    return text;
}

bool FaultPlan::IsUdpStage(const QString &stage)
{
    return stage == QLatin1String("find") || stage == QLatin1String("sett");
}

bool FaultPlan::IsTcpStage(const QString &stage)
{
    // Accepts frame1 and frame12, but not frame0 or frame01.
    static const QRegularExpression frame(QStringLiteral("^frame[1-9][0-9]*$"));
    return stage == QLatin1String("login") || stage == QLatin1String("read")
        || stage == QLatin1String("commit") || stage == QLatin1String("boot")
        || frame.match(stage).hasMatch();
}

bool FaultPlan::SetChaos(const QString &argument, QString &error)
{
    if (!faults_.isEmpty()) {
        error = QStringLiteral("--chaos decides every stage itself: it cannot go with --fault");
        return false;
    }
    return chaos_.Parse(argument, error);
}

bool FaultPlan::Add(const QString &argument, QString &error)
{
    if (chaos_.Active()) {
        error = QStringLiteral("--fault cannot go with --chaos, which decides every stage itself");
        return false;
    }
    // A stage or kind holding ':' cannot be given, because the colon separates the fields.
    const QStringList parts = argument.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3) {
        error = QStringLiteral("fault '%1': expected STAGE:KIND[:TIMES]").arg(argument);
        return false;
    }
    Fault fault;
    fault.stage = parts[0];
    const bool udp = IsUdpStage(fault.stage);
    if (!udp && !IsTcpStage(fault.stage)) {
        error = QStringLiteral("fault '%1': unknown stage '%2'").arg(argument, fault.stage);
        return false;
    }
    const QString &kind = parts[1];
    bool known = false;
    if (kind.startsWith(QLatin1String("delay="))) {
        bool ok = false;
        fault.kind = FaultKind::Delay;
        // "delay=" with no number, or a negative one, fails the check below and is reported as an
        // unknown kind.
        fault.delayMs = kind.mid(6).toInt(&ok);
        known = ok && fault.delayMs >= 0;
    } else {
        // The loop does not stop at a match, which is harmless because the names are distinct.
        for (const KindName &entry : kKinds) {
            if (kind == QLatin1String(entry.name)) {
                // On a datagram, "merged" puts the discovery reply ahead of "SETC": sett only.
                if (udp && (!entry.onUdp || (entry.kind == FaultKind::Merged && fault.stage != QLatin1String("sett")))) {
                    error = QStringLiteral("fault '%1': '%2' does not apply to a datagram answer")
                                .arg(argument, kind);
                    return false;
                }
                fault.kind = entry.kind;
                known = true;
            }
        }
    }
    if (!known) {
        error = QStringLiteral("fault '%1': unknown kind '%2'").arg(argument, kind);
        return false;
    }
    // Without TIMES, remaining stays -1 and the fault applies to every occurrence;
    // "read:silence:2" affects only the first two reads.
    if (parts.size() == 3) {
        bool ok = false;
        fault.remaining = parts[2].toInt(&ok);
        if (!ok || fault.remaining < 1) {
            error = QStringLiteral("fault '%1': TIMES must be a positive number").arg(argument);
            return false;
        }
    }
    faults_ << fault;
    return true;
}

StageFaults FaultPlan::Take(const QString &stage)
{
    if (chaos_.Active())
        return chaos_.Decide(stage);
    StageFaults active;
    // All matching faults apply together, so one stage can combine kinds. A fault counted down to
    // 0 is skipped from then on, and -1 is never decremented. The copy is taken after the
    // decrement.
    for (Fault &fault : faults_) {
        if (fault.stage != stage || fault.remaining == 0)
            continue;
        if (fault.remaining > 0)
            --fault.remaining;
        active.faults << fault;
    }
    return active;
}
