/*
 * Turns the data compiled into the program into the AppContext the framework runs on.
 * build_app_context reads the configuration JSON first, then the capability, the window icons, the
 * asset table and the script hashes, with small helpers for one colour, one window and the page
 * names. Nothing is shared between calls. A missing required key, a value of the wrong type or a
 * failed check throws, so the caller gets a complete context or none.
 */
#include "framework/generated_context.hpp"

#include <algorithm>
#include <regex>
#include <stdexcept>

namespace corvane::fw {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The array must hold exactly four integers: a colour given as three throws instead of getting a
// default for the fourth.
Rgba parse_color(const OrderedJson& value) {
  auto parts = value.get<std::vector<int>>();
  if (parts.size() != 4) throw std::runtime_error("backgroundColor needs four components");
  return Rgba{static_cast<std::uint8_t>(parts[0]), static_cast<std::uint8_t>(parts[1]),
              static_cast<std::uint8_t>(parts[2]), static_cast<std::uint8_t>(parts[3])};
}

// Only the label is required. value() fills in a default when a key is absent, but a key present
// with the wrong type still throws. {"label":"main"} alone gives a visible, resizable 800 by 600
// window on index.html.
WindowDefinition parse_window(const OrderedJson& w) {
  WindowDefinition d;
  d.label = w.at("label").get<std::string>();
  d.url = w.value("url", "index.html");
  d.title = w.value("title", "");
  d.width = w.value("width", 800);
  d.height = w.value("height", 600);
  // The minimum sizes stay unset when absent, so the backend can tell "no minimum" from a number.
  if (w.contains("minWidth")) d.min_width = w.at("minWidth").get<int>();
  if (w.contains("minHeight")) d.min_height = w.at("minHeight").get<int>();
  d.visible = w.value("visible", true);
  d.centered = w.value("center", false);
  d.resizable = w.value("resizable", true);
  d.maximizable = w.value("maximizable", true);
  d.minimizable = w.value("minimizable", true);
  d.closable = w.value("closable", true);
  d.decorations = w.value("decorations", true);
  d.focus = w.value("focus", true);
  d.fullscreen = w.value("fullscreen", false);
  d.maximized = w.value("maximized", false);
  d.always_on_top = w.value("alwaysOnTop", false);
  d.skip_taskbar = w.value("skipTaskbar", false);
  if (w.contains("backgroundColor")) d.background_color = parse_color(w.at("backgroundColor"));
  return d;
}

// The page names go into scripts and signal names as they are written.
std::string page_name(const OrderedJson& names, const char* key, const std::regex& shape) {
  const auto value = names.at(key).get<std::string>();
  // regex_match must cover the whole value, so a scheme written "app:" is refused for its colon.
  if (!std::regex_match(value, shape)) {
    throw std::runtime_error(std::string("app.pageNames.") + key + " is malformed: " + value);
  }
  return value;
}

PageNames parse_page_names(const OrderedJson& names) {
  // The bridge script writes these names unquoted, as in window.NAME, so a hyphen or a leading
  // digit would break its syntax.
  const std::regex identifier("[A-Za-z_$][A-Za-z0-9_$]*");
  // The values are placed by position, so their order here must stay that of PageNames. The scheme
  // is lower case because the page compares it with location.protocol, which is lower case too.
  return {page_name(names, "scheme", std::regex("[a-z][a-z0-9+.-]*")), page_name(names, "ipcGlobal", identifier),
          page_name(names, "messageHandler", identifier), page_name(names, "styleNoncePlaceholder", identifier)};
}

bool is_semantic_version(const std::string& text) {
  // MAJOR.MINOR.PATCH with optional -pre and +build.
  size_t i = 0;
  for (int part = 0; part < 3; ++part) {
    const size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == start) return false;
    if (part < 2) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size() || text[i] == '-' || text[i] == '+';
}

}  // namespace

AppContext build_app_context(const GeneratedContextData& data) {
  // The ordered JSON type keeps keys as written, so the policy directives below reach the context
  // in the configuration's order.
  const auto config = OrderedJson::parse(data.config_json);
  AppContext context;
  context.package.identifier = config.at("identifier").get<std::string>();
  context.package.product_name = config.at("productName").get<std::string>();
  context.package.version = config.at("version").get<std::string>();
  if (!is_semantic_version(context.package.version)) {
    throw std::runtime_error("the package version is not a semantic version: " + context.package.version);
  }
  const auto& package = config.at("package");
  context.package.package_name = package.at("name").get<std::string>();
  context.package.authors = package.at("authors").get<std::string>();
  context.package.description = package.at("description").get<std::string>();
  const auto& build = config.at("build");
  context.dev_url = build.at("devUrl").get<std::string>();
  context.frontend_dist = build.at("frontendDist").get<std::string>();
  context.bundle_icons = config.at("bundle").at("icon").get<std::vector<std::string>>();
  context.page_names = parse_page_names(config.at("app").at("pageNames"));
  for (const auto& window : config.at("app").at("windows")) context.windows.push_back(parse_window(window));
  for (const auto& [directive, sources] : config.at("app").at("security").at("csp").items()) {
    context.csp.emplace_back(directive, sources.get<std::vector<std::string>>());
  }
  // The one top-level section that may be missing: it then becomes an empty object.
  context.plugins = config.value("plugins", OrderedJson::object());

  auto capability = parse_capability(nlohmann::json::parse(data.capability_json));
  if (!capability) throw std::runtime_error(capability.error());
  context.capability = std::move(*capability);

  if (data.default_window_icon.empty()) throw std::runtime_error("the build embedded no window icon");
  for (const auto& icon : data.default_window_icon) {
    // Widened before multiplying, so the product is not computed in int. A 32 px icon needs 32 *
    // 32 * 4 = 4096 bytes.
    const auto side = static_cast<std::size_t>(icon.size);
    if (icon.size <= 0 || icon.rgba.size() != side * side * 4) {
      throw std::runtime_error("the " + std::to_string(icon.size) + " px window icon is not that size in RGBA");
    }
    // Strictly rising: 16, 32, 32 is refused as well as 32, 16.
    if (!context.default_window_icon.empty() && context.default_window_icon.back().size >= icon.size) {
      throw std::runtime_error("the window icon's sizes are not in rising order");
    }
    context.default_window_icon.push_back({icon.size, {icon.rgba.begin(), icon.rgba.end()}});
  }

  for (const auto& asset : data.assets) {
    if (asset.offset + asset.compressed_size > data.asset_blob.size()) {
      throw std::runtime_error(std::string("embedded asset out of range: ") + asset.key);
    }
    context.assets.assets.push_back(
        EmbeddedAsset{asset.key, data.asset_blob.subspan(asset.offset, asset.compressed_size), asset.size});
  }
  // From here on the entries stand in rising order of key, whatever order the build listed them
  // in.
  std::sort(context.assets.assets.begin(), context.assets.assets.end(),
            [](const EmbeddedAsset& a, const EmbeddedAsset& b) { return a.key < b.key; });
  for (const char* hash : data.global_script_hashes) context.hashes.global.emplace_back(hash);
  // The first hash of a page creates its list; later ones for the same page are appended.
  for (const auto& page : data.page_script_hashes) context.hashes.per_page[page.page].emplace_back(page.hash);
  return context;
}

}  // namespace corvane::fw
