#pragma once
// The updater's version grammar and precedence.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

struct AlphanumericIdentifier {
  std::string text;
  bool operator==(const AlphanumericIdentifier&) const = default;
};

// Numeric (a 64-bit value) or alphanumeric (any other text, possibly empty).
using PrereleaseIdentifier = std::variant<std::uint64_t, AlphanumericIdentifier>;

struct ReleaseVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<PrereleaseIdentifier> prerelease;  // empty for a release

  bool operator==(const ReleaseVersion&) const = default;
};

// Nothing when the text is not a readable version.
std::optional<ReleaseVersion> parse_app_version(std::string_view text);

std::strong_ordering compare_versions(const ReleaseVersion& a, const ReleaseVersion& b);

}  // namespace corvane
