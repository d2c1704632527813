#include "updater/strict_json.hpp"

#include <algorithm>
#include <set>
#include <utility>

namespace corvane {
namespace {

using Json = nlohmann::json;

// Builds the document from nlohmann's SAX events, refusing a repeated key where the rule
// says so and a level past the depth limit before anything of it is made. Its own builder
// rather than nlohmann's parser callback: that one searches the enclosing container after
// every object it closes, so an array of many objects takes quadratic time.
class StrictBuilder {
 public:
  StrictBuilder(const DuplicateKeyRule& refuse_duplicates, const KeptRootKeys& kept_root_keys)
      : refuse_duplicates_(refuse_duplicates), kept_root_keys_(kept_root_keys) {}

  Json take_document() { return std::move(root_); }

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(Json::number_integer_t value) { return put(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& /*text*/) { return put(value); }
  bool string(Json::string_t& value) { return put(std::move(value)); }
  bool binary(Json::binary_t& /*value*/) { return false; }  // never in JSON text

  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(Json::string_t& key) {
    Frame& frame = frames_.back();
    if (frame.checks_duplicates && !frame.keys.insert(key).second) return false;
    pending_key_ = std::move(key);
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  struct Frame {
    // Stays put: nothing is added beside it while it is open. None: a value not kept.
    Json* container = nullptr;
    bool is_object = false;
    bool checks_duplicates = false;
    std::set<std::string> keys;
  };

  bool kept(std::string_view key) const {
    return kept_root_keys_.empty() || std::ranges::find(kept_root_keys_, key) != kept_root_keys_.end();
  }

  // Where the next value goes: the root, the open array's end, the open object's key, or
  // nowhere when it is not kept.
  Json* place(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    if (frames_.back().container == nullptr || (frames_.size() == 1 && !kept(pending_key_))) return nullptr;
    Json& container = *frames_.back().container;
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    Json& slot = container[pending_key_];  // a repeated key that is allowed: the later wins
    slot = std::move(value);
    return &slot;
  }

  bool put(Json value) {
    if (frames_.empty() && !kept_root_keys_.empty()) return false;  // the root must be an object
    place(std::move(value));
    return true;
  }

  bool open(Json empty) {
    if (frames_.size() == kStrictJsonMaxDepth) return false;
    const bool is_object = empty.is_object();
    if (frames_.empty() && !is_object && !kept_root_keys_.empty()) return false;
    if (!frames_.empty()) {
      // A container inside an array gets an empty path element; rules look at object keys.
      path_.push_back(frames_.back().is_object ? pending_key_ : std::string());
    }
    Frame frame;
    frame.is_object = is_object;
    frame.container = place(std::move(empty));
    frame.checks_duplicates = is_object && refuse_duplicates_(path_);
    frames_.push_back(std::move(frame));
    return true;
  }

  bool close() {
    frames_.pop_back();
    if (!path_.empty()) path_.pop_back();
    return true;
  }

  const DuplicateKeyRule& refuse_duplicates_;
  const KeptRootKeys& kept_root_keys_;
  Json root_;
  std::vector<Frame> frames_;
  std::vector<std::string> path_;  // keys of the containers open below the root
  std::string pending_key_;
};

}  // namespace

std::optional<nlohmann::json> parse_strict_json(std::string_view text, const DuplicateKeyRule& refuse_duplicates,
                                                const KeptRootKeys& kept_root_keys) {
  // nlohmann skips a UTF-8 byte-order mark; our formats do not allow one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  StrictBuilder builder(refuse_duplicates, kept_root_keys);
  try {
    if (!Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, /*strict=*/true,
                         /*ignore_comments=*/false))
      return std::nullopt;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  return builder.take_document();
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
