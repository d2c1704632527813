#pragma once
#include <string>

#include "framework/app_context.hpp"

namespace corvane::fw {

// "{scheme}://localhost"
std::string app_origin(const PageNames& names);

// The page side of the IPC bridge, bound to one webview by its secret token.
std::string make_bridge_script(const PageNames& names, const std::string& token);

// True for URIs of the application's own origin.
bool is_app_origin_uri(const PageNames& names, const std::string& uri);

// With the scheme "app": "index.html" → "app://localhost/", "settings" →
// "app://localhost/settings"; absolute http(s) URLs and the app's own unchanged.
std::string resolve_window_url(const PageNames& names, const std::string& url);

}  // namespace corvane::fw
