// The install record written from paths and texts that come from outside the process (the
// file system's names, the version): whatever their bytes, the record is JSON that a
// sibling product reads back, with every field that was UTF-8 intact.
//
// The input is the fields separated by NUL bytes: exe (absent when empty), node, resource
// folder, version, updatedAt.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "lumvale_paths/install_record.hpp"
#include "platform/env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields;
  std::string_view rest = fuzz::text_of(data, size);
  for (int i = 0; i < 5; ++i) {
    const auto end = i == 4 ? std::string_view::npos : rest.find('\0');
    fields.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  const std::optional<std::filesystem::path> exe = fields[0].empty() ? std::nullopt
                                                                     : std::optional<std::filesystem::path>(fields[0]);
  const auto text = corvane::install_record_text(exe, fields[1], fields[2], fields[3], fields[4]);

  const auto record = nlohmann::json::parse(text, nullptr, false);
  fuzz::require(record.is_object() && record.size() == 6, "the record is a JSON object of six keys");
  fuzz::require(record.dump(2) == text, "the record is printed in the one form its readers expect");
  fuzz::require(record["app"] == "corvane", "the record names the product");
  fuzz::require(exe ? record["exe"].is_string() : record["exe"].is_null(), "exe is a text, or null when unknown");
  const std::pair<const char*, const std::string*> texts[] = {{"exe", &fields[0]},
                                                              {"node", &fields[1]},
                                                              {"resourceDir", &fields[2]},
                                                              {"version", &fields[3]},
                                                              {"updatedAt", &fields[4]}};
  for (const auto& [key, given] : texts) {
    if (std::string_view(key) == "exe" && !exe) continue;
    fuzz::require(record[key].is_string(), "every field is a text");
    if (corvane::is_valid_utf8(*given)) fuzz::require(record[key] == *given, "a UTF-8 field is kept exactly");
  }
  return 0;
}
