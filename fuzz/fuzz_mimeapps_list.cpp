// The user's mimeapps.list as the link-scheme registration reads and rewrites it, on any
// bytes the file holds: after the rewrite our entry is the scheme's only default handler,
// every other line is kept in its order, and a second rewrite changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "platform/mime_apps_list.hpp"

namespace {

constexpr std::string_view kType = "x-scheme-handler/corvane";
constexpr std::string_view kEntry = "com.orvinta.corvane.desktop";

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto list = fuzz::text_of(data, size);
  (void)corvane::default_handlers(list, kType);
  const std::string updated = corvane::with_default_handler(list, kType, kEntry);
  fuzz::require(corvane::default_handlers(updated, kType) == std::vector<std::string>{std::string(kEntry)},
                "after the rewrite our entry is the only default handler");
  fuzz::require(corvane::with_default_handler(updated, kType, kEntry) == updated, "a second rewrite changes nothing");

  // Lines that do not name the scheme's type are neither replaced nor added: they stay as
  // they were, in order, with at most a new [Default Applications] group after them.
  const auto without_type = [](std::string_view text) {
    std::vector<std::string_view> kept;
    for (const auto line : lines_of(text)) {
      if (line.find(kType) == std::string_view::npos) kept.push_back(line);
    }
    return kept;
  };
  const auto before = without_type(list);
  auto after = without_type(updated);
  if (after.size() > before.size() && after.back() == "[Default Applications]") {
    after.pop_back();
    if (after.size() > before.size() && after.back().empty()) after.pop_back();
  }
  fuzz::require(after == before, "every other line is kept in its order");
  fuzz::require(lines_of(updated).size() <= lines_of(list).size() + 3,
                "the rewrite adds at most a blank line, the group and the entry");
  return 0;
}
