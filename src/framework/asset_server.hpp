#pragma once
// Serving the embedded front end from the application's own origin.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app_context.hpp"
#include "platform/result.hpp"

namespace corvane::fw {

struct AssetResponse {
  std::string key;  // the asset actually served
  std::string content_type;
  std::vector<std::uint8_t> body;
  std::optional<std::string> content_security_policy;  // HTML only
};

// "/" → "/index.html"; then the path, path + ".html", path + "/index.html", "/index.html".
const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view request_path);

std::string content_type_for(std::string_view key);

// The policy sent with an HTML page: the manifest's directives with the global and the
// page's script hashes added to script-src and the nonce added to style-src.
std::string assemble_csp(const AppContext& context, std::string_view page_key, std::string_view style_nonce);

std::string make_style_nonce();

// Not found only when even "/index.html" is missing. In HTML, every style nonce
// placeholder of the context's page names becomes this response's nonce.
Result<AssetResponse> serve_asset(const AppContext& context, std::string_view request_path);

Result<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset);

}  // namespace corvane::fw
