#pragma once

#include "Exchanges.h"
#include "ModemContext.h"

#include <functional>

// How a step ended in the window, and on which try its reply came.
struct StepResult {
    enum Outcome { Accepted, Refused, NoAnswer, NotSent } outcome;
    int tries;
};

// The window's runner of the exchanges' steps. It pump-waits, so the window stays live while it
// waits, and every step looks at the Reply mailbox once per interval as the modem's tooling does.

// Sends one line of the step to the target: after the step's pause, on a session as the step wants
// it. The mailbox is emptied first: the send runs pending hand-overs, and a modem that answers at
// once would otherwise have its answer wiped. False when no session could be opened (the operator
// has been told); a write error on an open session is raised.
bool SendStep(ModemContext &context, const Step &step, const SessionTarget &target, const QByteArray &line);

// Waits for the step's reply: after each interval onTick(try) runs, then the mailbox is looked at,
// for the accepted kind first, then for the refusal.
StepResult AwaitStep(ModemContext &context, const Step &step, const std::function<void(int)> &onTick = {});

// Both.
StepResult RunStep(ModemContext &context, const Step &step, const SessionTarget &target, const QByteArray &line,
                   const std::function<void(int)> &onTick = {});
