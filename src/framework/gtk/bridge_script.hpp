#pragma once
#include <string>

namespace corvane::fw {

inline constexpr const char* kAppScheme = "corvane-app";
inline constexpr const char* kAppOrigin = "corvane-app://localhost";

// The page side of the IPC bridge, bound to one webview by its secret token.
std::string make_bridge_script(const std::string& token);

// True for URIs of the application's own origin.
bool is_app_origin_uri(const std::string& uri);

// "index.html" → "corvane-app://localhost/", "settings" → "corvane-app://localhost/settings";
// absolute http(s) URLs unchanged.
std::string resolve_window_url(const std::string& url);

}  // namespace corvane::fw
