/*
 * Runs one step of an exchange as a send followed by polling. SendStep waits out the step's pause,
 * drops the session when the step wants a fresh one, empties the mailbox and sends. AwaitStep then
 * looks at the mailbox after each interval.
 */
#include "StepRunner.h"

#include "PumpWait.h"

bool SendStep(ModemContext &context, const Step &step, const SessionTarget &target, const QByteArray &line)
{
    if (step.pauseBeforeMs > 0)
        PumpWait(static_cast<uint32_t>(step.pauseBeforeMs));
    if (step.session == SessionUse::Fresh && context.session.Connected())
        context.session.Disconnect();
    context.session.mailbox.clear();
    return context.session.SendLine(target, line) == 0;
}

StepResult AwaitStep(ModemContext &context, const Step &step, const std::function<void(int)> &onTick)
{
    // With tries 3 and intervalMs 500, the last look comes after about 1.5 s, and a later reply
    // gives NoAnswer with tries 3. The accepted kind is checked first, so a refusal equal to it
    // never reports Refused.
    for (int i = 1; i <= step.tries; ++i) {
        PumpWait(static_cast<uint32_t>(step.intervalMs));
        if (onTick)
            onTick(i);
        const ReplyKind kind = ClassifyReply(context.session.mailbox).kind;
        if (kind == step.accept)
            return {StepResult::Accepted, i};
        if (step.refuse && kind == *step.refuse)
            return {StepResult::Refused, i};
    }
    return {StepResult::NoAnswer, step.tries};
}

StepResult RunStep(ModemContext &context, const Step &step, const SessionTarget &target, const QByteArray &line,
                   const std::function<void(int)> &onTick)
{
    if (!SendStep(context, step, target, line))
        return {StepResult::NotSent, 0};
    return AwaitStep(context, step, onTick);
}
