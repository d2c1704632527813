#pragma once

namespace corvane {

// Makes the calling thread give way to the rest of the machine when cores are short: it
// still runs at full speed on cores nobody else wants. For bulk work (hashing the installed
// files) that would otherwise crowd out a window and processes starting at the same time.
// Best effort: a thread whose priority cannot be lowered runs on as it was.
void lower_current_thread_priority();

}  // namespace corvane
