#include "updater/strict_json.hpp"

#include <set>

namespace corvane {
namespace {

struct DuplicateKey {};

struct Frame {
  bool is_object = false;
  bool checks_duplicates = false;
  std::set<std::string> keys;
};

}  // namespace

std::optional<nlohmann::json> parse_strict_json(std::string_view text, const DuplicateKeyRule& refuse_duplicates) {
  // nlohmann skips a UTF-8 byte-order mark; our formats do not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;

  std::vector<Frame> frames;
  std::vector<std::string> path;  // keys of the containers currently open
  std::string pending_key;        // key of the value about to be parsed
  bool pending_key_set = false;

  auto open = [&](bool is_object) {
    Frame frame;
    frame.is_object = is_object;
    if (!frames.empty()) {
      // A container inside an array gets an empty path element; rules look at object keys.
      path.push_back(pending_key_set ? pending_key : std::string());
    }
    pending_key_set = false;
    frame.checks_duplicates = is_object && refuse_duplicates(path);
    frames.push_back(std::move(frame));
  };
  auto close = [&] {
    frames.pop_back();
    if (!path.empty()) path.pop_back();
    pending_key_set = false;
  };

  nlohmann::json::parser_callback_t callback = [&](int /*depth*/, nlohmann::json::parse_event_t event,
                                                    nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    switch (event) {
      case E::object_start: open(true); break;
      case E::array_start: open(false); break;
      case E::object_end:
      case E::array_end: close(); break;
      case E::key: {
        Frame& frame = frames.back();
        std::string key = parsed.get<std::string>();
        if (frame.checks_duplicates && !frame.keys.insert(key).second) throw DuplicateKey{};
        pending_key = std::move(key);
        pending_key_set = true;
        break;
      }
      case E::value: pending_key_set = false; break;
    }
    return true;
  };

  try {
    return nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true,
                                 /*ignore_comments=*/false);
  } catch (const DuplicateKey&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

std::optional<std::uint64_t> json_to_u64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const auto signed_value = value.get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
  }
  return std::nullopt;
}

}  // namespace corvane
