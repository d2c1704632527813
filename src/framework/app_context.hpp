#pragma once
// The generated application context: the manifest compiled into the program, with the
// embedded front end attached.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/asset_table.hpp"
#include "framework/capability.hpp"
#include "framework/icon_image.hpp"
#include "framework/window_definition.hpp"

namespace corvane::fw {

// Script hashes in the "'sha256-…'" form.
struct CspHashes {
  std::vector<std::string> global;
  std::map<std::string, std::vector<std::string>, std::less<>> per_page;
};

struct PackageInfo {
  std::string identifier;    // reverse DNS; also the tray item's id
  std::string product_name;  // as the user reads it
  std::string version;
  std::string package_name;  // tags the framework's lines on standard error, names the app to WebDriver
  std::string authors;
  std::string description;
};

// Before each line the framework writes to standard error: "[{package name}] ".
inline std::string log_prefix(const PackageInfo& package) { return "[" + package.package_name + "] "; }

// The names by which the application's pages and its front-end build know the framework.
struct PageNames {
  std::string scheme;                   // of the application's own origin, "{scheme}://localhost"
  std::string ipc_global;               // window.{ipc_global} is the page side of the IPC bridge
  std::string message_handler;          // the webview's script message handler the bridge posts to
  std::string style_nonce_placeholder;  // in HTML, replaced by each response's style nonce
};

struct AppContext {
  PackageInfo package;
  PageNames page_names;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::vector<WindowDefinition> windows;
  // The content-security policy's directives, in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> csp;
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
  Capability capability;
  std::vector<IconImage> default_window_icon;  // every embedded size, smallest first
  AssetTable assets;
  CspHashes hashes;
  // Plain bodies served in place of embedded assets of the same key.
  std::map<std::string, std::string, std::less<>> replaced_assets;
};

}  // namespace corvane::fw
