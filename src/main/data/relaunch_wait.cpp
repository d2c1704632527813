/*
 * Holds a relaunched shell back until the process named in its environment has ended or a time
 * limit passes. wait_for_previous_instance reads the variable, has parse_relaunch_pid turn it into
 * a number, polls that process and then clears the variable.
 */
#include "main/data/relaunch_wait.hpp"

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "main/shared/wait_limit.hpp"
#include "platform/env.hpp"
#include "platform/fatal_error.hpp"

namespace corvane {

std::optional<std::uint32_t> parse_relaunch_pid(std::string_view text) {
  text = trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so value is below 2^32 before the next multiplication and the
    // 64-bit arithmetic cannot wrap, however long the text is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<std::uint32_t> wait_for_previous_instance(std::chrono::milliseconds limit) {
  auto raw = read_env_exact(kRelaunchWaitVariable);
  if (!raw) return std::nullopt;
  auto pid = parse_relaunch_pid(*raw);
  if (!pid) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (probe_process(*pid) == ProcessProbe::Running) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::cerr << "[corvane] the previous instance (pid " << *pid << ") is still running after "
                << describe_wait_limit(limit) << "; starting anyway" << std::endl;
      break;
    }
    std::this_thread::sleep_for(kRelaunchPollInterval);
  }
  // Child processes inherit the environment, so a leftover value would pass a stale pid on to
  // them.
  if (::unsetenv(kRelaunchWaitVariable) != 0) fatal("could not remove " + std::string(kRelaunchWaitVariable));
  return pid;
}

}  // namespace corvane
