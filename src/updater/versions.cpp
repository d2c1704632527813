/*
 * Reads version texts and ranks them. parse_app_version cuts the text at its first hyphen into
 * three dotted numbers and optional pre-release identifiers, using split and parse_number for both
 * halves. compare_versions then works on the parsed values alone, so "v1.2.3" and "1.2.3" rank
 * equal.
 */
#include "updater/versions.hpp"

#include "platform/env.hpp"

#include <charconv>

namespace corvane {
namespace {

// An optional "+" and then one or more ASCII digits whose value fits in 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (const char c : text) {
    // from_chars would stop quietly at the first non-digit, so other characters are refused
    // beforehand; what remains for it to report is a value beyond 64 bits.
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto at = text.find(separator);
    // When no separator is left, at is npos and substr takes the whole rest. Empty parts are kept:
    // "1..3" gives "1", "" and "3", and an empty text gives one empty part.
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + 1);
  }
  return parts;
}

}  // namespace

std::optional<ReleaseVersion> parse_app_version(std::string_view text) {
  text = trim_white_space(text);
  while (text.starts_with('v')) text.remove_prefix(1);

  // Only the first hyphen divides: "1.2.3-rc-1.4" has core 1.2.3 and identifiers "rc-1" and 4.
  const auto hyphen = text.find('-');
  const std::string_view core = text.substr(0, hyphen);
  const auto numbers = split(core, '.');
  if (numbers.size() != 3) return std::nullopt;

  ReleaseVersion version;
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (size_t i = 0; i < 3; ++i) {
    const auto value = parse_number(numbers[i]);
    if (!value) return std::nullopt;
    *fields[i] = *value;
  }

  if (hyphen != std::string_view::npos) {
    const std::string_view prerelease = text.substr(hyphen + 1);
    if (prerelease.empty()) return std::nullopt;
    for (const auto identifier : split(prerelease, '.')) {
      // Whatever parse_number refuses is kept as text, including an empty identifier or digits too
      // large for 64 bits, so no identifier makes the version unreadable.
      if (const auto value = parse_number(identifier)) {
        version.prerelease.emplace_back(*value);
      } else {
        version.prerelease.emplace_back(AlphanumericIdentifier{std::string(identifier)});
      }
    }
  }
  return version;
}

std::strong_ordering compare_versions(const ReleaseVersion& a, const ReleaseVersion& b) {
  if (auto order = a.major <=> b.major; order != 0) return order;
  if (auto order = a.minor <=> b.minor; order != 0) return order;
  if (auto order = a.patch <=> b.patch; order != 0) return order;

  // A release ranks above any of its pre-releases.
  if (a.prerelease.empty() || b.prerelease.empty()) return b.prerelease.size() <=> a.prerelease.size();

  const size_t common = std::min(a.prerelease.size(), b.prerelease.size());
  // The first differing pair decides: rc.2 ranks below rc.10, since 2 and 10 compare as numbers,
  // and a number ranks below any text.
  for (size_t i = 0; i < common; ++i) {
    const auto& left = a.prerelease[i];
    const auto& right = b.prerelease[i];
    const bool left_numeric = std::holds_alternative<std::uint64_t>(left);
    const bool right_numeric = std::holds_alternative<std::uint64_t>(right);
    if (left_numeric != right_numeric) return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    std::strong_ordering order = std::strong_ordering::equal;
    if (left_numeric) {
      order = std::get<std::uint64_t>(left) <=> std::get<std::uint64_t>(right);
    } else {
      // Bytewise, a prefix ranking below the longer text.
      const int c = std::get<AlphanumericIdentifier>(left).text.compare(std::get<AlphanumericIdentifier>(right).text);
      order = c < 0 ? std::strong_ordering::less : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
    }
    if (order != 0) return order;
  }
  // All shared identifiers are equal, so the longer list ranks higher: rc is below rc.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace corvane
