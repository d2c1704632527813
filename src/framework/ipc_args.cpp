/*
 * Builds the failure texts for command arguments and checks their shape and depth; the decoding
 * templates in the header call these helpers and wrap their reasons with the key and command.
 */
#include "framework/ipc_args.hpp"

#include <utility>
#include <vector>

namespace corvane::fw {

std::string json_type_phrase(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string:
      // Dumping the text as JSON adds the quotes and escapes; the replace handler substitutes
      // invalid UTF-8, where the default one would throw.
      return "string " + Json(quoted_argument(value.get_ref<const std::string&>()))
                             .dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::number_integer:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

bool nests_deeper_than(const Json& value, std::size_t limit) {
  // An explicit stack of nodes with the number of containers around each. For [[1]] and limit 1,
  // the outer array passes as level 1 and the inner one, at level 2, returns true. An empty array
  // still counts as a level.
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth + 1 > limit) return true;
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return false;
}

std::string invalid_args_text(const InvokeMessage& message, std::string_view key, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + quoted_argument(message.command) + "`: " + reason;
}

Status check_arguments_object(const InvokeMessage& message, std::string_view key) {
  // Null passes as no arguments; [1, 2] fails with the reason "invalid type: sequence, expected a
  // map".
  if (message.args.is_object() || message.args.is_null()) return {};
  return fail(invalid_args_text(message, key, "invalid type: " + json_type_phrase(message.args) + ", expected a map"));
}

Result<std::string> calling_window(const InvokeMessage& message) {
  if (!message.webview.is_window) return fail("current webview is not a WebviewWindow");
  // The label comes from the message's webview record, not from the arguments the page supplied.
  return message.webview.label;
}

}  // namespace corvane::fw
