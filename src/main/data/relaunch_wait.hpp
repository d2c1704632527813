#pragma once
// A relaunched shell waits for the instance that started it to end.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/process_probe.hpp"

namespace corvane {

inline constexpr const char* kRelaunchWaitVariable = "CORVANE_RELAUNCH_WAIT_PID";
// How long a relaunched shell waits for the previous instance by default, and how often it
// looks whether that one has ended.
inline constexpr std::chrono::milliseconds kRelaunchWaitLimit = std::chrono::seconds(60);
inline constexpr std::chrono::milliseconds kRelaunchPollInterval{200};

// Trimmed; an optional "+", then decimal digits, at most 4294967295.
std::optional<std::uint32_t> parse_relaunch_pid(std::string_view text);

// Waits up to `limit` for the process the variable names, then removes the variable; at the
// limit it writes one line naming it ("after 60 s", or "after 300 ms" when it is no whole
// number of seconds).
// An unusable variable causes no wait and stays set. Returns the previous instance's pid
// whenever the variable named one, ended or not: its last threads can hold the
// single-instance lock for a moment after it reads as ended, so the claim must wait for it
// rather than hand this launch over to an instance that is ending.
std::optional<std::uint32_t> wait_for_previous_instance(std::chrono::milliseconds limit = kRelaunchWaitLimit);

}  // namespace corvane
