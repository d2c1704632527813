/*
 * Escapes text byte by byte, so a UTF-8 character of several bytes becomes several escapes.
 */
#include "platform/url_encoding.hpp"

namespace corvane {

std::string percent_encode_path_segment(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // Judged on the whole text: ".." becomes "%2E%2E", while "a.b" keeps its dot.
  const bool dot_segment = text == "." || text == "..";
  std::string out;
  for (const char c : text) {
    // Unsigned, or bytes from 0x80 up could index digits negatively.
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '~' ||
                            (byte == '.' && !dot_segment);
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0x0F]);
    }
  }
  return out;
}

}  // namespace corvane
