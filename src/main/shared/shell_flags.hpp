#pragma once
#include <atomic>

namespace corvane {

// Set by every exit request and never cleared; start-up stops starting services once set.
std::atomic<bool>& shutting_down();

// Set once the main window has been revealed (or at start under --minimized).
std::atomic<bool>& main_revealed();

}  // namespace corvane
