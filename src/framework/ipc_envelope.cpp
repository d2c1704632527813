/*
 * Assembles a command's reply as text, dumping the value or the error between fixed JSON pieces.
 */
#include "framework/ipc_envelope.hpp"

namespace corvane::fw {
namespace {

void append_json(std::string& text, const Json& value) {
  text += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string reply_envelope_text(const Result<Json>& result) {
  std::string text;
  if (result) {
    text = R"({"ok":true,"value":)";
    append_json(text, *result);
  } else {
    text = R"({"ok":false,"error":)";
    // Wrapped in Json so that dump adds the quotes and escapes.
    append_json(text, Json(result.error()));
  }
  text += '}';
  return text;
}

}  // namespace corvane::fw
