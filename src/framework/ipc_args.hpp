#pragma once
// Decoding a command's inputs, with the framework's texts for each failure.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/app.hpp"
#include "framework/ipc.hpp"
#include "framework/quoted_argument.hpp"

namespace corvane::fw {

// The JSON decoder's own message for a value that is not a T; a text is quoted.
std::string json_type_phrase(const Json& value);

// Copying or printing a JSON value recurses once per level, so arguments nested deeper
// than any page needs are refused before a command sees them.
inline constexpr std::size_t kMaxArgumentDepth = 64;

// True when arrays and objects nest more than `limit` levels deep (a scalar is level 0).
// Walks without recursion.
bool nests_deeper_than(const Json& value, std::size_t limit);

template <typename T>
Result<T> decode_json_value(const Json& value) {
  if constexpr (std::is_same_v<T, bool>) {
    if (value.is_boolean()) return value.get<bool>();
    return fail("invalid type: " + json_type_phrase(value) + ", expected a boolean");
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (value.is_string()) return value.get<std::string>();
    return fail("invalid type: " + json_type_phrase(value) + ", expected a string");
  } else if constexpr (std::is_integral_v<T>) {
    constexpr const char* name = std::is_same_v<T, std::uint8_t>    ? "u8"
                                 : std::is_same_v<T, std::uint16_t> ? "u16"
                                 : std::is_same_v<T, std::uint32_t> ? "u32"
                                 : std::is_same_v<T, std::uint64_t> ? "u64"
                                 : std::is_same_v<T, std::int32_t>  ? "i32"
                                                                    : "i64";
    if (value.is_number_unsigned()) {
      const auto v = value.get<std::uint64_t>();
      if (v <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return static_cast<T>(v);
      return fail("invalid value: integer `" + std::to_string(v) + "`, expected " + name);
    }
    if (value.is_number_integer()) {
      const auto v = value.get<std::int64_t>();
      if (v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
          (v < 0 || static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()))) {
        return static_cast<T>(v);
      }
      return fail("invalid value: integer `" + std::to_string(v) + "`, expected " + name);
    }
    return fail("invalid type: " + json_type_phrase(value) + ", expected " + name);
  } else if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else {
    static_assert(sizeof(T) == 0, "no decoder for this argument type");
  }
}

// "invalid args `{key}` for command `{command}`: {reason}"
std::string invalid_args_text(const InvokeMessage& message, std::string_view key, const std::string& reason);

// The arguments are an object; null stands for an empty one. Anything else is refused
// with the text of the argument `key` that was being looked for.
Status check_arguments_object(const InvokeMessage& message, std::string_view key);

template <typename T>
Result<T> required_arg(const InvokeMessage& message, std::string_view key) {
  if (auto object = check_arguments_object(message, key); !object) return std::unexpected(object.error());
  auto found = message.args.is_object() ? message.args.find(key) : message.args.end();
  if (!message.args.is_object() || found == message.args.end()) {
    return fail("command " + quoted_argument(message.command) + " missing required key " + std::string(key));
  }
  auto value = decode_json_value<T>(*found);
  if (!value) return fail(invalid_args_text(message, key, value.error()));
  return value;
}

// Absent and null both mean "not given".
template <typename T>
Result<std::optional<T>> optional_arg(const InvokeMessage& message, std::string_view key) {
  if (auto object = check_arguments_object(message, key); !object) return std::unexpected(object.error());
  if (!message.args.is_object()) return std::optional<T>{};
  auto found = message.args.find(key);
  if (found == message.args.end() || found->is_null()) return std::optional<T>{};
  auto value = decode_json_value<T>(*found);
  if (!value) return fail(invalid_args_text(message, key, value.error()));
  return std::optional<T>(std::move(*value));
}

// A field of an object argument such as `options`; absent and null mean "not given".
template <typename T>
Result<std::optional<T>> optional_field(const InvokeMessage& message, const Json& object, std::string_view arg,
                                        std::string_view field) {
  auto found = object.find(field);
  if (found == object.end() || found->is_null()) return std::optional<T>{};
  auto value = decode_json_value<T>(*found);
  if (!value) return fail(invalid_args_text(message, arg, "field `" + std::string(field) + "`: " + value.error()));
  return std::optional<T>(std::move(*value));
}

// The calling window's label; refused for webviews that are not a window's.
Result<std::string> calling_window(const InvokeMessage& message);

template <typename T>
Result<T*> managed_state_arg(const App& app, const InvokeMessage& message, std::string_view field = "state") {
  if (T* state = app.try_state<T>()) return state;
  return fail("state not managed for field `" + std::string(field) + "` on command `" + message.command +
              "`. You must call `.manage()` before using this command");
}

}  // namespace corvane::fw
