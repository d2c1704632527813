#pragma once
// Where asynchronous commands wait: long or blocking work off the main thread.
#include <functional>

namespace corvane::fw {

// Runs `task` on a pool thread. A task's fatal error is reported and ends that task only.
void spawn_blocking(std::function<void()> task);

}  // namespace corvane::fw
