#pragma once

#include <cstdint>

// The wrapping 32-bit millisecond tick counter.
uint32_t TickCount32();

// Processes window events and hand-overs as they arrive until ms milliseconds have passed on the
// tick counter (taken modulo 2^32), always making at least one pass. It blocks in the event loop
// between events, so a waiting tool uses no CPU.
void PumpWait(uint32_t ms);

// Depth of the busy waits of the operations (pump-wait, connect wait, upload wait) now on the stack.
// Idle-time rules of the window do not run while it is above zero.
int BusyWaitDepth();

class BusyWaitScope {
public:
    BusyWaitScope();
    ~BusyWaitScope();
    BusyWaitScope(const BusyWaitScope &) = delete;
    BusyWaitScope &operator=(const BusyWaitScope &) = delete;
};
