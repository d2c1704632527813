#pragma once
// Environment variables as the shell reads them: Unicode text, trimmed, and set only
// when something remains after trimming.
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The raw value, or nothing when absent or not valid UTF-8.
std::optional<std::string> read_env_exact(const char* name);

// The trimmed value, or nothing when absent, not valid UTF-8 or blank.
std::optional<std::string> read_env_trimmed(const char* name);

bool is_valid_utf8(std::string_view text);

// UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Unicode white space trimmed at both ends (ASCII white space and the common Unicode
// spaces), as the environment rules need.
std::string_view trim_white_space(std::string_view text);

}  // namespace corvane
