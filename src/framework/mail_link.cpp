#include "framework/mail_link.hpp"

#include <array>
#include <cctype>
#include <optional>

namespace corvane::fw {
namespace {

constexpr std::array<std::string_view, 5> kKeptFields = {"to", "cc", "bcc", "subject", "body"};

std::optional<int> hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return std::nullopt;
}

// The text percent-decoded; a malformed escape stays as written.
std::string percent_decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const auto high = hex_digit(text[i + 1]);
      const auto low = hex_digit(text[i + 2]);
      if (high && low) {
        decoded += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    decoded += text[i];
  }
  return decoded;
}

// The kept field's name as listed, or nothing: names are compared percent-decoded and in
// lower case, so a malformed escape matches no kept name.
std::optional<std::string_view> kept_name(std::string_view field) {
  const auto equals = field.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  std::string name = percent_decoded(field.substr(0, equals));
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto kept : kKeptFields) {
    if (name == kept) return kept;
  }
  return std::nullopt;
}

bool holds_line_break(std::string_view value) {
  return percent_decoded(value).find_first_of("\r\n") != std::string::npos;
}

std::unexpected<std::string> line_break_in(std::string_view field) {
  return fail("its " + std::string(field) + " field holds a line break");
}

}  // namespace

Result<std::string> filtered_mailto(std::string_view url) {
  // A fragment has no meaning in a mailto link; it goes with the fields it could hide.
  url = url.substr(0, url.find('#'));
  const auto question = url.find('?');
  std::string filtered(url.substr(0, question));
  if (holds_line_break(filtered)) return line_break_in("to");
  if (question == std::string_view::npos) return filtered;
  std::string_view fields = url.substr(question + 1);
  char separator = '?';
  while (true) {
    const auto ampersand = fields.find('&');
    const auto field = fields.substr(0, ampersand);
    if (const auto name = kept_name(field)) {
      if (holds_line_break(field.substr(field.find('=') + 1))) return line_break_in(*name);
      filtered += separator;
      filtered += field;
      separator = '&';
    }
    if (ampersand == std::string_view::npos) break;
    fields.remove_prefix(ampersand + 1);
  }
  return filtered;
}

}  // namespace corvane::fw
