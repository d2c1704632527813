#include "framework/quoted_argument.hpp"

namespace corvane::fw {

std::string quoted_argument(std::string_view text) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Counts UTF-8 lead bytes, so a character is never cut in half.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters == kQuotedArgumentCharacters) return std::string(text.substr(0, i)) + "\u2026";
    ++characters;
  }
  return std::string(text);
}

}  // namespace corvane::fw
