// The readers of the family folder's endpoint records (whose pid a record holds, where its
// product is reached) on any bytes a sibling product or a damaged file leaves there; and
// the writer on what they read: a record written from a value reads back its pid and keeps
// the value's own keys.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "lumvale_paths/endpoint_records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text_of(data, size);
  (void)corvane::endpoint_record_pid(text);
  const auto base_url = corvane::endpoint_record_base_url(text);

  const auto value = nlohmann::json::parse(text, nullptr, false);
  // The shell writes records of its own small values only; printing recurses per level.
  if (value.is_discarded() || fuzz::nesting_depth(value) > 64) return 0;
  const auto record = corvane::endpoint_record_text(value, 4242, "2025-01-02T03:04:05.678+00:00");
  fuzz::require(corvane::endpoint_record_pid(record) == 4242u, "a written record reads back its pid");
  if (value.is_object()) {
    fuzz::require(corvane::endpoint_record_base_url(record) == base_url, "a written record keeps its baseUrl");
    auto kept = nlohmann::json::parse(record);
    auto given = value;
    for (auto* object : {&kept, &given}) {
      object->erase("pid");
      object->erase("startedAt");
    }
    fuzz::require(kept == given, "a written record keeps the value's other keys");
  }
  return 0;
}
