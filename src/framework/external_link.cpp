#include "framework/external_link.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

#include "framework/mail_link.hpp"
#include "framework/quoted_argument.hpp"

namespace corvane::fw {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == std::tolower(static_cast<unsigned char>(t));
         });
}

// Only web and mail links leave the application, written without blanks or control
// characters that a handler's command line could split on.
bool is_openable_link(std::string_view url) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  return (starts_with_ignoring_case(url, "https://") && url.size() > 8) ||
         (starts_with_ignoring_case(url, "http://") && url.size() > 7) ||
         (starts_with_ignoring_case(url, "mailto:") && url.size() > 7);
}

}  // namespace

Result<std::string> external_link(std::string_view url) {
  const auto refused = [url](std::string_view why) {
    return fail("the URL " + quoted_argument(url) + " is not allowed to be opened", why);
  };
  // A mail link's own reason comes first: a line break in a field says more than "not a
  // link" does.
  std::optional<std::string> mail;
  if (starts_with_ignoring_case(url, "mailto:")) {
    auto filtered = filtered_mailto(url);
    if (!filtered) return refused(filtered.error());
    mail = std::move(*filtered);
  }
  if (!is_openable_link(url)) return refused("only http, https and mailto links");
  return mail ? std::move(*mail) : std::string(url);
}

}  // namespace corvane::fw
