/*
 * Checks UTF-8 by hand and builds on that check in two ways: environment values that fail it count
 * as absent, while lossy decoding puts a replacement character where it fails. Trimming compares
 * encoded byte sequences directly, forwards from the start and then backwards from the end. The
 * trimmed environment read goes through the exact one, so both refuse the same values.
 */
#include "platform/env.hpp"

#include <cstdlib>

namespace corvane {

bool is_valid_utf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t len;
    char32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    }
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else return false;
    // A sequence cut off by the end of the text is refused here, before the loop below reads its
    // continuation bytes.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms are refused: C0 AF decodes to 0x2F, which fits in one byte, so a two-byte
    // form of it is invalid.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return false;
    // Surrogates are no characters of their own: ED A0 80 decodes to 0xD800 and fails.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length > 0 && i + length <= bytes.size() && is_valid_utf8(bytes.substr(i, length))) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so decoding picks up again at the next valid character. A lone
      // E2 82 at the end gives two replacement characters.
      ++i;
    }
  }
  return out;
}

namespace {

// Length of a white-space code point starting at `at`, or 0.
size_t white_space_at(std::string_view s, size_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  auto starts = [&](std::string_view seq) { return s.substr(at, seq.size()) == seq; };
  static constexpr std::string_view two[] = {"\xC2\x85", "\xC2\xA0"};
  for (auto seq : two)
    if (starts(seq)) return 2;
  static constexpr std::string_view three[] = {
      "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
      "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto seq : three)
    if (starts(seq)) return 3;
  return 0;
}

size_t white_space_ending_at(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    // `s` is not cut at `end`, so the match must have exactly this length to stop there. For C2
    // A0, length 1 sees only A0 and fails, then length 2 matches.
    if (white_space_at(s, end - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t len = white_space_at(text, begin);
    if (len == 0) break;
    begin += len;
  }
  size_t end = text.size();
  while (end > begin) {
    const size_t len = white_space_ending_at(text, end);
    if (len == 0) break;
    end -= len;
  }
  return text.substr(begin, end - begin);
}

std::optional<std::string> read_env_exact(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> read_env_trimmed(const char* name) {
  auto value = read_env_exact(name);
  if (!value) return std::nullopt;
  // This is a view into `value`, hence the copy on return.
  auto trimmed = trim_white_space(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace corvane
