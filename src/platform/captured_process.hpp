#pragma once
// Running a program to its end with its output captured and a time limit.
#include <chrono>
#include <optional>
#include <string>

#include "platform/process_start.hpp"

namespace corvane {

struct CapturedRun {
  std::optional<std::string> start_error;  // the cause when the program could not be started
  bool timed_out = false;                  // killed after the time limit
  std::optional<int> exit_code;            // nothing when a signal ended it
  std::string standard_output;
  std::string standard_error;
};

// Runs `command` with standard input empty and both output streams read together (its
// output is always piped, in a process group of its own). The program's process group is
// killed once the program has ended or `limit` has passed, whichever comes first, so
// nothing it started outlives the run; output a descendant still holds open is not waited
// for.
CapturedRun run_captured(ChildCommand command, std::chrono::milliseconds limit);

}  // namespace corvane
