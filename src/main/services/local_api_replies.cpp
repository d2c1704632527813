/*
 * Parses reply bodies and picks out the few fields the shell acts on. Parser exceptions become
 * failed results here, and a missing or wrongly typed field gives the cautious answer: no runners,
 * not ready, or not idle. Run ids are encoded for request paths and escaped for diagnostics by
 * separate functions.
 */
#include "main/services/local_api_replies.hpp"

#include "platform/url_encoding.hpp"

namespace corvane {
namespace {

// A JSON integer of at least zero; 1.0 is a float, not an integer.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::json& value) {
  // The parser stores 3 as unsigned and -1 as signed, so parsed negatives fall through to nullopt;
  // the signed branch accepts non-negative values held as signed.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

bool is_text(const nlohmann::json& object, const char* key, std::string_view expected) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
}

}  // namespace

Result<nlohmann::json> read_reply_json(std::string_view body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& error) {
    return fail(error.what());
  }
}

std::uint64_t reported_runners(const nlohmann::json& health) {
  if (!health.is_object()) return 0;
  auto it = health.find("runnerCount");
  if (it == health.end()) return 0;
  return non_negative_integer(*it).value_or(0);
}

bool controller_ready(const nlohmann::json& health) {
  return health.is_object() && is_text(health, "status", "ok") && is_text(health, "service", "corvane-controller") &&
         reported_runners(health) >= 1;
}

std::optional<std::vector<std::string>> running_run_ids(std::string_view body) {
  auto parsed = read_reply_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto runs = parsed->find("runs");
  if (runs == parsed->end() || !runs->is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& run : *runs) {
    // A malformed or finished run is skipped alone, so one bad entry does not hide the others.
    if (!run.is_object() || !is_text(run, "status", "running")) continue;
    auto id = run.find("id");
    if (id == run.end() || !id->is_string()) continue;
    ids.push_back(id->get<std::string>());
  }
  return ids;
}

std::string run_cancel_path(std::string_view run_id) {
  return "/api/workflow-runs/" + percent_encode_path_segment(run_id) + "/cancel";
}

bool reports_no_active_execution(std::string_view body) {
  auto parsed = read_reply_json(body);
  if (!parsed || !parsed->is_object()) return false;
  auto it = parsed->find("activeExecutionCount");
  // A count that is missing, -1 or 0.0 does not equal 0 here, so the drain keeps waiting.
  return it != parsed->end() && it->is_number_integer() && non_negative_integer(*it) == 0u;
}

std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // Without the cast, UTF-8 bytes from 0x80 up could be negative and be escaped as control
    // characters. A line feed, 0x0a, splits into digits 0 and a, giving \x0a.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace corvane
