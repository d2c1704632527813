// The family folder's data-root.json reader, on any bytes the file holds: a root it reads
// is trimmed and not empty and re-encodes to a file that reads the same; every refusal is
// one of the texts the "data location unavailable" dialog shows.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "user_config/data_folder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file = "/home/user/.local/share/Lumvale/data-root.json";
  const auto root = corvane::data_root_of(fuzz::text_of(data, size), file);
  if (!root) {
    fuzz::require(root.error() == "cannot read " + file + ": stream did not contain valid UTF-8" ||
                      root.error() == file + " has no valid \"root\"",
                  "a refused file gets one of the dialog's texts");
    return 0;
  }
  constexpr std::string_view blank = " \t\n\v\f\r";
  fuzz::require(!root->empty() && blank.find(root->front()) == std::string_view::npos &&
                    blank.find(root->back()) == std::string_view::npos,
                "a root is trimmed and not empty");
  const auto again = corvane::data_root_of(nlohmann::json{{"root", *root}}.dump(), file);
  fuzz::require(again && *again == *root, "a root re-encodes to a file that reads the same");
  return 0;
}
