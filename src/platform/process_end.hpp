#pragma once
// Ending the process while other threads may still run.
namespace corvane {

// Flushes the standard streams, then ends the process with `code` at once: no static
// destructors or exit handlers run under threads that still use what they would destroy.
[[noreturn]] void end_process(int code);

}  // namespace corvane
