#pragma once
// Small text helpers both HTTP clients read header lines with.
#include <cctype>
#include <string>
#include <string_view>

namespace corvane {

// ASCII letters lowered, as header names compare.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Without the spaces, tabs and line ends around a header's name or value.
inline std::string_view trim_header_space(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace corvane
