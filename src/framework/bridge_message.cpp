#include "framework/bridge_message.hpp"

namespace corvane::fw {

Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view token) {
  constexpr const char* kForeign = "the message does not come from this page's bridge";
  auto message = Json::parse(text, nullptr, false);
  if (!message.is_object()) {
    // The bridge writes the token first. A message that starts with it but does not parse
    // came from the bridge with a text JSON cannot carry, such as a lone surrogate.
    if (text.starts_with(R"({"token":)" + Json(std::string(token)).dump() + ",")) {
      return fail("the message is not valid UTF-8 JSON");
    }
    return fail(kForeign);
  }
  const auto sent_token = message.find("token");
  if (sent_token == message.end() || !sent_token->is_string() || sent_token->get_ref<const std::string&>() != token) {
    return fail(kForeign);
  }
  const auto command = message.find("command");
  if (command == message.end() || !command->is_string()) return fail("no command name");
  const auto args = message.find("args");
  if (args == message.end()) return fail("no arguments");
  return BridgeMessage{std::move(command->get_ref<std::string&>()), std::move(*args)};
}

}  // namespace corvane::fw
