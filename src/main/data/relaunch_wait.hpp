#pragma once
// A relaunched shell waits for the instance that started it to end.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/process_probe.hpp"

namespace corvane {

inline constexpr const char* kRelaunchWaitVariable = "CORVANE_RELAUNCH_WAIT_PID";

// Trimmed; an optional "+", then decimal digits, at most 4294967295.
std::optional<std::uint32_t> parse_relaunch_pid(std::string_view text);

// Waits up to `limit` for the process the variable names, then removes the variable.
// An unusable variable causes no wait and stays set. Returns the previous instance's pid
// whenever the variable named one, ended or not: its last threads can hold the
// single-instance lock for a moment after it reads as ended, so the claim must wait for it
// rather than hand this launch over to an instance that is ending.
std::optional<std::uint32_t> wait_for_previous_instance(std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace corvane
