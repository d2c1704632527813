#pragma once
// The one JSON text a page's bridge sends for each call: {token, command, args}.
#include <string>
#include <string_view>

#include "framework/ipc.hpp"

namespace corvane::fw {

struct BridgeMessage {
  std::string command;
  Json args;
};

// The call in `text`, sent by the bridge that holds `token`; otherwise the refusal the
// page gets. Parsing does not recurse; the depth of the arguments is checked later,
// before any command reads them.
Result<BridgeMessage> read_bridge_message(std::string_view text, std::string_view token);

}  // namespace corvane::fw
