#include "framework/ipc_args.hpp"

namespace corvane::fw {

std::string json_type_phrase(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::number_integer: return "integer `" + value.dump() + "`";
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

Result<std::string> calling_window(const InvokeMessage& message) {
  if (!message.webview.is_window) return fail("current webview is not a WebviewWindow");
  return message.webview.label;
}

}  // namespace corvane::fw
