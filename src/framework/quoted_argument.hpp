#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane::fw {

// An argument as error texts quote it: its first 200 characters, then "\u2026" when there is
// more, so a page cannot make a reply (and the log line behind it) as long as it likes.
inline constexpr std::size_t kQuotedArgumentCharacters = 200;
std::string quoted_argument(std::string_view text);

}  // namespace corvane::fw
