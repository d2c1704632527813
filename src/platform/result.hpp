#pragma once
// A value or the text of what failed, with its cause appended after ": ".
#include <expected>
#include <string>

namespace corvane {

template <typename T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

// "what failed: cause"
inline std::unexpected<std::string> fail(std::string_view what, std::string_view cause) {
  std::string text(what);
  text += ": ";
  text += cause;
  return std::unexpected<std::string>(std::move(text));
}

}  // namespace corvane
