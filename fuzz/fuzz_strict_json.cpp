// The strict JSON reader that the update formats share, against nlohmann's own parser on
// the same text: it reads exactly the texts that are one JSON value, without a byte-order
// mark and nested at most 64 levels, into the same document; a duplicate-key refusal or
// a filter of the root's keys only ever takes away; what it reads re-encodes to the same
// document; and the memory it holds while reading stays proportional to the text.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "allocation_meter.hpp"
#include "fuzz_support.hpp"
#include "updater/strict_json.hpp"

namespace {

using Json = nlohmann::json;

// Accepts every SAX event and records the deepest nesting.
struct DepthGauge {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool open() {
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(); }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(Json::string_t&) { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// A document of the shallowest kind costs a few dozen bytes per byte of text (a node, its
// container's slot, a key kept for the duplicate check); this leaves room for those and for
// the containers' growth, not for anything that grows faster than the text.
constexpr std::size_t kBytesHeldPerTextByte = 64;
constexpr std::size_t kBytesHeldAtLeast = 64 * 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text_of(data, size);
  const auto never = [](const std::vector<std::string>&) { return false; };
  const auto always = [](const std::vector<std::string>&) { return true; };

  std::optional<Json> lenient;
  std::size_t held = 0;
  {
    fuzz::AllocationMeter meter;
    lenient = corvane::parse_strict_json(text, never);
    held = meter.peak();
  }
  fuzz::require(held <= kBytesHeldAtLeast + kBytesHeldPerTextByte * size,
                "the memory held while reading stays proportional to the text");

  DepthGauge gauge;
  const bool one_value = !text.starts_with("\xEF\xBB\xBF") && Json::sax_parse(text, &gauge);
  fuzz::require(lenient.has_value() == (one_value && gauge.deepest <= corvane::kStrictJsonMaxDepth),
                "reads exactly the JSON texts nested at most 64 levels");
  if (!lenient) return 0;
  fuzz::require(*lenient == Json::parse(text), "reads the document nlohmann reads");
  fuzz::require(fuzz::nesting_depth(*lenient) <= corvane::kStrictJsonMaxDepth, "no document nests deeper than 64");

  const auto reread = corvane::parse_strict_json(lenient->dump(), always);
  fuzz::require(reread && *reread == *lenient, "what it reads re-encodes to the same document");

  if (const auto unique = corvane::parse_strict_json(text, always)) {
    fuzz::require(*unique == *lenient, "refusing duplicates never changes a document it reads");
  }

  const corvane::KeptRootKeys kept_keys = {"payload", "channel"};
  const auto kept = corvane::parse_strict_json(text, never, kept_keys);
  fuzz::require(kept.has_value() == lenient->is_object(), "a filter of the root's keys reads every object");
  if (kept) {
    Json expected = Json::object();
    for (const auto key : kept_keys) {
      if (const auto found = lenient->find(key); found != lenient->end()) expected[std::string(key)] = *found;
    }
    fuzz::require(*kept == expected, "the filter keeps exactly the named keys");
  }
  return 0;
}
