#pragma once
// The shell's own diary, desktop-logs/shell.log in the data folder. Writing never fails
// visibly and never waits on another writer.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Set once; later calls change nothing.
void set_desktop_log_path(const std::filesystem::path& path);
std::optional<std::filesystem::path> desktop_log_path();

// Dropped silently until the path is set, or when the file cannot be opened.
void append_desktop_log(std::string_view message);

// The time in UTC as RFC 3339 (platform/rfc3339.hpp), the pid, the message, a line feed.
std::string format_desktop_log_line(std::chrono::system_clock::time_point when, long pid, std::string_view message);

}  // namespace corvane
