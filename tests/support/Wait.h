#pragma once

#include <functional>

// Waits, processing events and hand-overs as the window's main loop does, until the condition holds
// or the time is up, looking at the condition every pollMs. Returns whether it came true.
bool WaitUntil(const std::function<bool()> &condition, int ms = 10000, int pollMs = 10);
