// The version grammar, and precedence as a total order on what it reads.
#include "updater/versions.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto version = corvane::parse_app_version(text);
  if (!version) return 0;
  if (corvane::compare_versions(*version, *version) != 0) std::abort();
  // Split the input in two and check antisymmetry when both halves read.
  const auto a = corvane::parse_app_version(text.substr(0, size / 2));
  const auto b = corvane::parse_app_version(text.substr(size / 2));
  if (a && b) {
    const auto forward = corvane::compare_versions(*a, *b);
    const auto backward = corvane::compare_versions(*b, *a);
    if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0)) std::abort();
  }
  return 0;
}
