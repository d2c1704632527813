/*
 * Reads a capability document into a set of "plugin|command" names and checks calls against that
 * set. parse_capability turns permissions such as "window:allow-close" into command names,
 * expanding a "default" entry through default_sets. check_capability then compares the caller's
 * window, the origin of its page and the command, in that order, and the first test that fails
 * supplies the error text. Both directions must agree on how dashes and underscores are swapped.
 */
#include "framework/capability.hpp"

#include <algorithm>
#include <map>

#include "framework/quoted_argument.hpp"

namespace corvane::fw {
namespace {

// The read-only and object commands each default set grants.
const std::map<std::string, std::vector<std::string>, std::less<>>& default_sets() {
  static const std::map<std::string, std::vector<std::string>, std::less<>> sets = {
      {"app", {"app|version", "app|name", "app|identifier", "app|default_window_icon"}},
      {"event", {"event|listen", "event|unlisten", "event|emit", "event|emit_to"}},
      {"image", {"image|new", "image|from_bytes", "image|from_path", "image|rgba", "image|size"}},
      {"menu", {"menu|new", "menu|append", "menu|items", "menu|get", "menu|remove"}},
      {"path",
       {"path|resolve_directory", "path|resolve", "path|normalize", "path|join", "path|dirname", "path|extname",
        "path|basename", "path|is_absolute"}},
      {"resources", {"resources|close"}},
      {"tray", {"tray|new", "tray|get_by_id", "tray|set_tooltip"}},
      {"webview", {"webview|get_all_webviews", "webview|webview_position", "webview|webview_size"}},
      {"window",
       {"window|get_all_windows", "window|scale_factor", "window|inner_position", "window|outer_position",
        "window|inner_size", "window|outer_size", "window|is_fullscreen", "window|is_minimized", "window|is_maximized",
        "window|is_focused", "window|is_decorated", "window|is_resizable", "window|is_visible", "window|title",
        "window|theme"}},
  };
  return sets;
}

// "window:allow-set-focus" → "window|set_focus"
std::string command_of_permission(std::string_view plugin, std::string_view rest) {
  // Permissions are written with dashes and commands with underscores; only the command part is
  // converted, the plugin name stays as it is ("deep-link" keeps its dash).
  std::string command(rest);
  std::replace(command.begin(), command.end(), '-', '_');
  return std::string(plugin) + "|" + command;
}

}  // namespace

Status check_capability(const Capability& capability, const WebviewInfo& caller, std::string_view command) {
  const std::string quoted = quoted_argument(command);
  // Labels are compared whole, so a pattern such as "main*" would cover only a window with exactly
  // that label.
  const bool window_covered = std::find(capability.windows.begin(), capability.windows.end(), caller.label) !=
                              capability.windows.end();
  if (!window_covered) {
    return fail(quoted + " not allowed on window \"" + caller.label + "\": no capability covers this window");
  }
  if (capability.local_pages_only && !caller.app_origin) {
    return fail(quoted + " not allowed: the page is not an application page");
  }
  if (!capability.allowed.contains(command)) {
    // Builds the permission the document would need, for the error text: "window|set_focus"
    // becomes "window:allow-set_focus" and then "window:allow-set-focus".
    auto bar = command.find('|');
    std::string permission = bar == std::string_view::npos ? std::string(command)
                                                           : std::string(command.substr(0, bar)) + ":allow-" +
                                                                 std::string(command.substr(bar + 1));
    // Replacement starts behind the colon to leave the plugin name alone. Without a colon, find
    // gives npos, adding 1 wraps to 0, and the whole text is converted.
    std::replace(permission.begin() + std::min(permission.size(), permission.find(':') + 1), permission.end(), '_',
                 '-');
    return fail(quoted + " not allowed. Permission " + quoted_argument(permission) + " is not granted to window \"" +
                caller.label + "\"");
  }
  return {};
}

Result<Capability> parse_capability(const nlohmann::json& document) {
  Capability capability;
  // A missing key or a value of the wrong type makes the JSON library throw, and the catch below
  // turns that into an ordinary failure. One bad permission refuses the whole document, so no
  // partly filled capability is returned.
  try {
    capability.identifier = document.at("identifier").get<std::string>();
    capability.windows = document.at("windows").get<std::vector<std::string>>();
    capability.local_pages_only = document.value("local", true);
    for (const auto& permission : document.at("permissions")) {
      std::string_view text = permission.get_ref<const std::string&>();
      // "core:window:default" and "window:default" mean the same; after the prefix is gone, the
      // first colon separates plugin from rest.
      if (text.starts_with("core:")) text.remove_prefix(5);
      const auto colon = text.find(':');
      if (colon == std::string_view::npos) return fail("invalid permission \"" + std::string(text) + "\"");
      const auto plugin = text.substr(0, colon);
      const auto rest = text.substr(colon + 1);
      if (rest == "default") {
        auto set = default_sets().find(plugin);
        if (set == default_sets().end()) return fail("unknown permission set \"" + std::string(text) + "\"");
        capability.allowed.insert(set->second.begin(), set->second.end());
      } else if (rest.starts_with("allow-")) {
        // The command name is not compared with a list of known ones; "window:allow-close" simply
        // adds "window|close".
        capability.allowed.insert(command_of_permission(plugin, rest.substr(6)));
      } else {
        return fail("invalid permission \"" + std::string(text) + "\"");
      }
    }
  } catch (const nlohmann::json::exception& error) {
    return fail("invalid capability document", error.what());
  }
  return capability;
}

}  // namespace corvane::fw
