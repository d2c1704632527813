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

// The field name percent-decoded and in lower case; a malformed escape stays as written,
// so it matches no kept name.
std::string decoded_name(std::string_view name) {
  std::string decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%' && i + 2 < name.size()) {
      const auto high = hex_digit(name[i + 1]);
      const auto low = hex_digit(name[i + 2]);
      if (high && low) {
        decoded += static_cast<char>(*high * 16 + *low);
        i += 2;
        continue;
      }
    }
    decoded += name[i];
  }
  for (auto& c : decoded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return decoded;
}

bool is_kept(std::string_view field) {
  const auto equals = field.find('=');
  if (equals == std::string_view::npos) return false;
  const std::string name = decoded_name(field.substr(0, equals));
  for (const auto kept : kKeptFields) {
    if (name == kept) return true;
  }
  return false;
}

}  // namespace

std::string filtered_mailto(std::string_view url) {
  // A fragment has no meaning in a mailto link; it goes with the fields it could hide.
  url = url.substr(0, url.find('#'));
  const auto question = url.find('?');
  std::string filtered(url.substr(0, question));
  if (question == std::string_view::npos) return filtered;
  std::string_view fields = url.substr(question + 1);
  char separator = '?';
  while (true) {
    const auto ampersand = fields.find('&');
    const auto field = fields.substr(0, ampersand);
    if (is_kept(field)) {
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
