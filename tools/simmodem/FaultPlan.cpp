#include "FaultPlan.h"

#include <QRegularExpression>

namespace {

struct KindName {
    const char *name;
    FaultKind kind;
    bool onUdp; // whether it makes sense for a datagram answer
};

const KindName kKinds[] = {
    {"silence", FaultKind::Silence, true},   {"refuse", FaultKind::Refuse, false},
    {"garbage", FaultKind::Garbage, true},   {"overlong", FaultKind::Overlong, false},
    {"close", FaultKind::Close, false},      {"trailing", FaultKind::Trailing, false},
    {"noise", FaultKind::Noise, false},      {"split", FaultKind::Split, false},
    {"merged", FaultKind::Merged, false},    {"crlf", FaultKind::Crlf, false},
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

int StageFaults::DelayMs() const
{
    int total = 0;
    for (const Fault &fault : faults)
        total += fault.delayMs;
    return total;
}

bool FaultPlan::IsUdpStage(const QString &stage)
{
    return stage == QLatin1String("find") || stage == QLatin1String("sett");
}

bool FaultPlan::IsTcpStage(const QString &stage)
{
    static const QRegularExpression frame(QStringLiteral("^frame[1-9][0-9]*$"));
    return stage == QLatin1String("login") || stage == QLatin1String("read")
        || stage == QLatin1String("commit") || stage == QLatin1String("boot")
        || frame.match(stage).hasMatch();
}

bool FaultPlan::Add(const QString &argument, QString &error)
{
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
        fault.delayMs = kind.mid(6).toInt(&ok);
        known = ok && fault.delayMs >= 0;
    } else {
        for (const KindName &entry : kKinds) {
            if (kind == QLatin1String(entry.name)) {
                if (udp && !entry.onUdp) {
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
    StageFaults active;
    for (Fault &fault : faults_) {
        if (fault.stage != stage || fault.remaining == 0)
            continue;
        if (fault.remaining > 0)
            --fault.remaining;
        active.faults << fault;
    }
    return active;
}
