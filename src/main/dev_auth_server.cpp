/*
 * Accepts a local account server origin in one exact form only and swaps it into the page's
 * content policy and configuration script.
 */
#include "main/dev_auth_server.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace corvane {

std::optional<std::string> dev_auth_server_origin(std::string_view raw) {
  constexpr std::string_view prefix = "http://127.0.0.1:";
  if (!raw.starts_with(prefix)) return std::nullopt;
  const std::string_view port = raw.substr(prefix.size());
  // Five digits at most keeps std::stoi in range; 99999 gets past this test and is refused by the
  // last one.
  if (port.empty() || port.size() > 5 || port.front() == '0') return std::nullopt;
  if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  if (std::stoi(std::string(port)) > 65535) return std::nullopt;
  return std::string(raw);
}

void use_dev_auth_server(fw::AppContext& context, std::string_view build_origin, const std::string& origin) {
  for (auto& [directive, sources] : context.csp) {
    if (directive != "connect-src") continue;
    std::replace(sources.begin(), sources.end(), std::string(build_origin), origin);
  }
  // dump() adds the quotes and escapes, so the origin becomes a string literal in the script.
  context.replaced_assets["/auth-config.js"] = "window.CORVANE_AUTH_SERVER = " + nlohmann::json(origin).dump() + ";\n";
}

}  // namespace corvane
