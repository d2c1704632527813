/*
 * Serves embedded assets by request path. serve_asset drives the rest: resolve_asset finds the
 * table entry, decompress_asset unpacks it, a replacement from the context may take the place of
 * the bytes, and content_type_for decides whether the result is treated as HTML. An HTML response
 * gets a fresh nonce, and the same value must go into both the page text and the policy from
 * assemble_csp, or the browser would refuse the page's styles.
 */
#include "framework/asset_server.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>

#include "platform/crypto.hpp"

namespace corvane::fw {

const EmbeddedAsset* resolve_asset(const AssetTable& table, std::string_view request_path) {
  std::string path(request_path);
  // Query and fragment never name an asset.
  if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.resize(cut);
  // A request that was nothing but a query is empty after the cut, so the slash is added before
  // the root is mapped to the index page.
  if (path.empty() || path[0] != '/') path.insert(path.begin(), '/');
  if (path == "/") path = "/index.html";
  // With "/docs?x=1" the keys tried are "/docs", "/docs.html", "/docs/index.html" and
  // "/index.html". The last one lets a client-side route with no file of its own load the front
  // end.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("/index.html")}) {
    if (auto* asset = table.find(candidate)) return asset;
  }
  return nullptr;
}

std::string content_type_for(std::string_view key) {
  const auto dot = key.rfind('.');
  // The comparison below is case-sensitive, and a key without a dot falls through to the generic
  // binary type.
  const std::string_view ext = dot == std::string_view::npos ? "" : key.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html"},       {"htm", "text/html"},         {"js", "text/javascript"},
      {"mjs", "text/javascript"},  {"css", "text/css"},          {"json", "application/json"},
      {"map", "application/json"}, {"png", "image/png"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"svg", "image/svg+xml"},    {"ico", "image/x-icon"},      {"woff", "font/woff"},
      {"woff2", "font/woff2"},     {"ttf", "font/ttf"},          {"wasm", "application/wasm"},
      {"txt", "text/plain"},       {"glb", "model/gltf-binary"}, {"gltf", "model/gltf+json"},
  };
  for (auto [extension, type] : types) {
    if (ext == extension) return std::string(type);
  }
  return "application/octet-stream";
}

std::string assemble_csp(const AppContext& context, std::string_view page_key, std::string_view style_nonce) {
  std::string policy;
  for (const auto& [directive, sources] : context.csp) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
    for (const auto& source : sources) policy += " " + source;
    // Hashes belong to script-src and the nonce to style-src; other directives are copied as the
    // context lists them.
    if (directive == "script-src") {
      for (const auto& hash : context.hashes.global) policy += " " + hash;
      if (auto page = context.hashes.per_page.find(page_key); page != context.hashes.per_page.end()) {
        for (const auto& hash : page->second) policy += " " + hash;
      }
    } else if (directive == "style-src" && !style_nonce.empty()) {
      policy += " 'nonce-" + std::string(style_nonce) + "'";
    }
  }
  return policy;
}

std::string make_style_nonce() {
  // 16 random bytes become 32 hexadecimal digits.
  std::array<std::uint8_t, 16> bytes{};
  fill_random(bytes);
  return to_lower_hex(bytes);
}

Result<std::vector<std::uint8_t>> decompress_asset(const EmbeddedAsset& asset) {
  std::vector<std::uint8_t> out(asset.size);
  // Brotli reads this as the room available and overwrites it with the number of bytes written, so
  // a stream shorter than the declared size is caught as well.
  size_t decoded_size = out.size();
  const auto status = BrotliDecoderDecompress(asset.compressed.size(), asset.compressed.data(), &decoded_size,
                                              out.data());
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
    return fail("could not decompress the embedded asset " + asset.key);
  }
  return out;
}

Result<AssetResponse> serve_asset(const AppContext& context, std::string_view request_path) {
  const EmbeddedAsset* asset = resolve_asset(context.assets, request_path);
  if (asset == nullptr) return fail("asset not found: " + std::string(request_path));
  auto body = decompress_asset(*asset);
  if (!body) return std::unexpected(body.error());
  // The lookup uses the resolved key, not the request path, so a fallback to "/index.html" also
  // picks up that page's replacement.
  if (auto replaced = context.replaced_assets.find(asset->key); replaced != context.replaced_assets.end()) {
    body->assign(replaced->second.begin(), replaced->second.end());
  }

  AssetResponse response;
  response.key = asset->key;
  response.content_type = content_type_for(asset->key);
  if (response.content_type == "text/html") {
    const std::string nonce = make_style_nonce();
    const std::string& placeholder = context.page_names.style_nonce_placeholder;
    std::string html(body->begin(), body->end());
    // An empty placeholder would match at every position and never end the loop. Searching on from
    // behind the inserted nonce keeps the new text from being scanned again.
    for (size_t at = placeholder.empty() ? std::string::npos : html.find(placeholder); at != std::string::npos;
         at = html.find(placeholder, at + nonce.size())) {
      html.replace(at, placeholder.size(), nonce);
    }
    response.body.assign(html.begin(), html.end());
    response.content_security_policy = assemble_csp(context, asset->key, nonce);
  } else {
    response.body = std::move(*body);
  }
  return response;
}

}  // namespace corvane::fw
