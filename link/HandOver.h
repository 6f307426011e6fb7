#pragma once

#include <functional>

// A background thread passes a function to the user-interface thread and blocks until it has run
// there. The function runs wherever the user-interface thread processes events (its idle loop,
// modal boxes, pump-wait), so it may run nested inside a waiting operation. An error raised by the
// function is raised again in the waiting thread. Called on the user-interface thread itself, the
// function simply runs.
void HandOver(const std::function<void()> &fn);

bool OnUiThread();
