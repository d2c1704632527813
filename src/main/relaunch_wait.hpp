#pragma once
// A relaunched shell waits for the instance that started it to end.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane {

inline constexpr const char* kRelaunchWaitVariable = "CORVANE_RELAUNCH_WAIT_PID";

// Trimmed; an optional "+", then decimal digits, at most 4294967295.
std::optional<std::uint32_t> parse_relaunch_pid(std::string_view text);

enum class ProcessProbe { Running, Gone, Unavailable };
// Running while /proc/<pid> exists and is not a zombie.
ProcessProbe probe_process(std::uint32_t pid);

// Waits up to `limit` for the process the variable names, then removes the variable.
// An unusable variable causes no wait and stays set.
void wait_for_previous_instance(std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace corvane
