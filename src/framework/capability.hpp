#pragma once
// Which of the framework's own commands a page may call.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "framework/ipc.hpp"
#include "platform/result.hpp"

namespace corvane::fw {

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // labels covered
  bool local_pages_only = true;
  std::set<std::string, std::less<>> allowed;  // "plugin|command"
};

// Success when `command` ("plugin|command") may be called from `caller`.
Status check_capability(const Capability& capability, const WebviewInfo& caller, std::string_view command);

// Reads a capability document: {"identifier", "windows": [...], "local": bool,
// "permissions": ["core:window:default", "window:allow-close", ...]}.
Result<Capability> parse_capability(const nlohmann::json& document);

}  // namespace corvane::fw
