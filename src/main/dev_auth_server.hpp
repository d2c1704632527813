#pragma once
// Development and test builds may point the page at a local account server instead of
// the one the build names.
#include <optional>
#include <string>
#include <string_view>

#include "framework/app_context.hpp"

namespace corvane {

// `raw` when it is exactly "http://127.0.0.1:{port}" (port 1 to 65535, no leading zero),
// else nothing.
std::optional<std::string> dev_auth_server_origin(std::string_view raw);

// Replaces the account server `build_origin` by `origin` in the policy's connect-src and
// in the page's /auth-config.js.
void use_dev_auth_server(fw::AppContext& context, std::string_view build_origin, const std::string& origin);

}  // namespace corvane
