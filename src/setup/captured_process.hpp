#pragma once
// Running a program to its end with its output captured and a time limit.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct CapturedRun {
  std::optional<std::string> start_error;  // the OS error text when the program could not be started
  bool timed_out = false;                  // killed after the time limit
  std::optional<int> exit_code;            // nothing when a signal ended it
  std::string standard_output;
  std::string standard_error;
};

// Runs `program` with `arguments` (argv[1]…), standard input empty, both output streams
// read together, the shell's working folder and environment. The program's process group
// is killed once the program has ended or `limit` has passed, whichever comes first, so
// nothing it started outlives the run; output a descendant still holds open is not waited
// for.
CapturedRun run_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds limit);

}  // namespace corvane
