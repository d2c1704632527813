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
#include "framework/window_definition.hpp"

namespace corvane::fw {

// Script hashes in the "'sha256-…'" form.
struct CspHashes {
  std::vector<std::string> global;
  std::map<std::string, std::vector<std::string>, std::less<>> per_page;
};

struct PackageInfo {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string package_name;
  std::string authors;
  std::string description;
};

struct AppContext {
  PackageInfo package;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  std::vector<WindowDefinition> windows;
  // The content-security policy's directives, in order.
  std::vector<std::pair<std::string, std::vector<std::string>>> csp;
  nlohmann::ordered_json plugins = nlohmann::ordered_json::object();
  Capability capability;
  std::vector<std::uint8_t> default_window_icon_rgba;  // 16 x 16
  int default_window_icon_size = 16;
  AssetTable assets;
  CspHashes hashes;
  // Plain bodies served in place of embedded assets of the same key.
  std::map<std::string, std::string, std::less<>> replaced_assets;
};

}  // namespace corvane::fw
