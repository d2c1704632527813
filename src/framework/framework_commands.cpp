// The framework's own page commands. The capability has already allowed the call.
#include <map>

#include "platform/deep_link_registration.hpp"
#include "platform/known_folders.hpp"

#include "framework/app_core.hpp"
#include "framework/ipc_args.hpp"

namespace corvane::fw {
namespace {

using CommandBody = void (*)(App&, InvokeMessage&);

void reply_status(InvokeMessage& message, const Status& status) {
  if (status) message.responder->resolve(nullptr);
  else message.responder->reject(status.error());
}

// The window a window command acts on: `label` when given, else the caller's own.
Result<std::string> target_window(const InvokeMessage& message) {
  auto label = optional_arg<std::string>(message, "label");
  if (!label) return std::unexpected(label.error());
  if (*label) return **label;
  return message.webview.label;
}

template <Status (App::*operation)(const std::string&)>
void window_operation(App& app, InvokeMessage& message) {
  auto label = target_window(message);
  if (!label) return message.responder->reject(label.error());
  if (!app.has_window(*label)) return message.responder->reject("window not found: " + *label);
  reply_status(message, (app.*operation)(*label));
}

void set_theme(App& app, InvokeMessage& message) {
  auto label = target_window(message);
  if (!label) return message.responder->reject(label.error());
  auto theme = optional_arg<std::string>(message, "value");
  if (!theme) return message.responder->reject(theme.error());
  std::optional<WindowTheme> chosen;
  if (*theme == std::optional<std::string>("light")) chosen = WindowTheme::Light;
  else if (*theme == std::optional<std::string>("dark")) chosen = WindowTheme::Dark;
  else if (theme->has_value()) {
    return message.responder->reject("invalid args `value` for command `set_theme`: unknown variant `" +
                                     **theme + "`, expected `light` or `dark`");
  }
  if (!app.has_window(*label)) return message.responder->reject("window not found: " + *label);
  reply_status(message, app.set_window_theme(*label, chosen));
}

void get_all_windows(App& app, InvokeMessage& message) {
  Json labels = Json::array();
  for (auto& label : app.window_labels()) labels.push_back(label);
  message.responder->resolve(labels);
}

void is_visible(App& app, InvokeMessage& message) {
  auto label = target_window(message);
  if (!label) return message.responder->reject(label.error());
  message.responder->resolve(app.is_window_visible(*label));
}

void app_version(App& app, InvokeMessage& message) { message.responder->resolve(app.package().version); }
void app_name(App& app, InvokeMessage& message) { message.responder->resolve(app.package().product_name); }
void app_identifier(App& app, InvokeMessage& message) { message.responder->resolve(app.package().identifier); }

void event_listen(App& app, InvokeMessage& message) {
  auto event = required_arg<std::string>(message, "event");
  if (!event) return message.responder->reject(event.error());
  if (!is_valid_event_name(*event)) {
    return message.responder->reject("invalid event name: " + *event);
  }
  message.responder->resolve(app.core().add_webview_listener(message.webview.label, *event));
}

void event_unlisten(App& app, InvokeMessage& message) {
  auto event = required_arg<std::string>(message, "event");
  if (!event) return message.responder->reject(event.error());
  auto id = required_arg<std::int32_t>(message, "eventId");
  if (!id) return message.responder->reject(id.error());
  app.core().remove_webview_listener(message.webview.label, *event, *id);
  message.responder->resolve(nullptr);
}

void event_emit(App& app, InvokeMessage& message) {
  auto event = required_arg<std::string>(message, "event");
  if (!event) return message.responder->reject(event.error());
  if (!is_valid_event_name(*event)) return message.responder->reject("invalid event name: " + *event);
  const Json payload = message.args.is_object() && message.args.contains("payload") ? message.args["payload"] : Json();
  app.emit(*event, payload);
  message.responder->resolve(nullptr);
}

void event_emit_to(App& app, InvokeMessage& message) {
  auto target = required_arg<std::string>(message, "target");
  if (!target) return message.responder->reject(target.error());
  auto event = required_arg<std::string>(message, "event");
  if (!event) return message.responder->reject(event.error());
  if (!is_valid_event_name(*event)) return message.responder->reject("invalid event name: " + *event);
  const Json payload = message.args.is_object() && message.args.contains("payload") ? message.args["payload"] : Json();
  app.emit_to(*target, *event, payload);
  message.responder->resolve(nullptr);
}

// Options may come wrapped in "options" (as the page bindings send them) or flat.
const Json& options_of(const InvokeMessage& message) {
  if (message.args.is_object() && message.args.contains("options") && message.args["options"].is_object()) {
    return message.args["options"];
  }
  return message.args;
}

bool is_valid_label(const std::string& label) { return is_valid_event_name(label); }

// Pages open app pages and loopback or remote http(s) pages, nothing else.
bool is_allowed_window_url(const std::string& url) {
  if (url.starts_with("http://") || url.starts_with("https://")) return true;
  const auto colon = url.find(':');
  const auto slash = url.find('/');
  return colon == std::string::npos || (slash != std::string::npos && slash < colon);
}

void create_webview_window(App& app, InvokeMessage& message) {
  const Json& options = options_of(message);
  auto text = [&](const char* key, std::string fallback) -> Result<std::string> {
    if (!options.contains(key) || options[key].is_null()) return fallback;
    if (!options[key].is_string()) return fail("invalid args `options` for command `create_webview_window`: `" + std::string(key) + "` is not a string");
    return options[key].get<std::string>();
  };
  auto number = [&](const char* key) -> Result<std::optional<int>> {
    if (!options.contains(key) || options[key].is_null()) return std::optional<int>{};
    if (!options[key].is_number() || options[key].get<double>() < 1 || options[key].get<double>() > 100000) {
      return fail("invalid args `options` for command `create_webview_window`: `" + std::string(key) + "` is not a size");
    }
    return std::optional<int>(static_cast<int>(options[key].get<double>()));
  };
  auto label = text("label", "");
  auto url = text("url", "index.html");
  auto title = text("title", "");
  auto width = number("width");
  auto height = number("height");
  auto min_width = number("minWidth");
  auto min_height = number("minHeight");
  for (const auto* failed : {&label, &url, &title}) {
    if (!*failed) return message.responder->reject(failed->error());
  }
  for (const auto* failed : {&width, &height, &min_width, &min_height}) {
    if (!*failed) return message.responder->reject(failed->error());
  }
  if (!is_valid_label(*label)) {
    return message.responder->reject("window labels may hold only letters, digits, -, /, : and _: \"" + *label + "\"");
  }
  if (!is_allowed_window_url(*url)) return message.responder->reject("a window cannot show " + *url);
  WindowDefinition definition;
  definition.label = *label;
  definition.url = *url;
  definition.title = *title;
  definition.width = width->value_or(800);
  definition.height = height->value_or(600);
  definition.min_width = *min_width;
  definition.min_height = *min_height;
  definition.visible = !(options.contains("visible") && options["visible"] == false);
  if (options.contains("backgroundColor") && options["backgroundColor"].is_array() &&
      options["backgroundColor"].size() >= 3) {
    const auto& c = options["backgroundColor"];
    auto channel = [&](size_t i) { return static_cast<std::uint8_t>(c.size() > i && c[i].is_number() ? c[i].get<int>() : 255); };
    definition.background_color = Rgba{channel(0), channel(1), channel(2), channel(3)};
  }
  reply_status(message, app.create_window(definition));
}

void dialog_open(App& app, InvokeMessage& message) {
  const Json& options = options_of(message);
  FileDialog dialog;
  if (options.contains("title") && options["title"].is_string()) dialog.title = options["title"].get<std::string>();
  dialog.directory = options.value("directory", false) == true;
  dialog.multiple = options.value("multiple", false) == true;
  if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
    dialog.default_path = options["defaultPath"].get<std::string>();
  }
  if (options.contains("filters") && options["filters"].is_array()) {
    for (const auto& filter : options["filters"]) {
      if (!filter.is_object() || !filter.contains("extensions") || !filter["extensions"].is_array()) continue;
      std::vector<std::string> extensions;
      for (const auto& extension : filter["extensions"]) {
        if (extension.is_string()) extensions.push_back(extension.get<std::string>());
      }
      dialog.filters.emplace_back(filter.value("name", ""), std::move(extensions));
    }
  }
  auto responder = message.responder;
  const bool multiple = dialog.multiple;
  app.show_file_dialog(dialog, [responder, multiple](std::optional<std::vector<std::string>> paths) {
    if (!paths || paths->empty()) return responder->resolve(nullptr);
    if (!multiple) return responder->resolve(paths->front());
    Json list = Json::array();
    for (auto& path : *paths) list.push_back(path);
    responder->resolve(list);
  });
}

// Only web and mail links leave the application for the default handler.
bool is_openable_link(const std::string& url) {
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  auto lower = url.substr(0, 8);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return (lower.starts_with("https://") && url.size() > 8) || (lower.starts_with("http://") && url.size() > 7) ||
         (lower.starts_with("mailto:") && url.size() > 7);
}

void shell_open(App& app, InvokeMessage& message) {
  auto path = required_arg<std::string>(message, "path");
  if (!path) return message.responder->reject(path.error());
  if (!is_openable_link(*path)) {
    return message.responder->reject("the URL " + *path + " is not allowed to be opened: only http, https and mailto links");
  }
  reply_status(message, app.open_url(*path));
}

std::vector<std::string> configured_schemes(const App& app) {
  std::vector<std::string> schemes;
  const auto& plugin = app.context().plugins;
  if (!plugin.contains("deep-link") || !plugin["deep-link"].contains("protocols")) return schemes;
  for (const auto& protocol : plugin["deep-link"]["protocols"]) {
    if (!protocol.contains("schemes")) continue;
    for (const auto& scheme : protocol["schemes"]) {
      if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
    }
  }
  return schemes;
}

// The page may only ask about the schemes the application declares.
Result<std::string> configured_scheme_arg(const App& app, const InvokeMessage& message) {
  auto protocol = required_arg<std::string>(message, "protocol");
  if (!protocol) return protocol;
  for (const auto& scheme : configured_schemes(app)) {
    if (scheme == *protocol) return scheme;
  }
  return fail("the scheme " + *protocol + " is not configured for this application");
}

void deep_link_get_current(App& app, InvokeMessage& message) {
  const auto& args = app.args();
  for (const auto& scheme : configured_schemes(app)) {
    if (args.size() > 1 && args[1].starts_with(scheme + ":")) return message.responder->resolve(Json::array({args[1]}));
  }
  message.responder->resolve(nullptr);
}

void deep_link_is_registered(App& app, InvokeMessage& message) {
  auto scheme = configured_scheme_arg(app, message);
  if (!scheme) return message.responder->reject(scheme.error());
  auto registered = corvane::deep_link_is_registered(*scheme);
  if (!registered) return message.responder->reject(registered.error());
  message.responder->resolve(*registered);
}

void deep_link_register(App& app, InvokeMessage& message) {
  auto scheme = configured_scheme_arg(app, message);
  if (!scheme) return message.responder->reject(scheme.error());
  auto program = current_executable();
  if (!program) return message.responder->reject("could not tell the path of the running program");
  reply_status(message, corvane::deep_link_register(*scheme, program->string()));
}

const std::map<std::string, CommandBody, std::less<>>& command_table() {
  static const std::map<std::string, CommandBody, std::less<>> table = {
      {"window|close", &window_operation<&App::close_window>},
      {"window|set_focus", &window_operation<&App::focus_window>},
      {"window|unminimize", &window_operation<&App::unminimize_window>},
      {"window|show", &window_operation<&App::show_window>},
      {"window|hide", &window_operation<&App::hide_window>},
      {"window|set_theme", &set_theme},
      {"window|get_all_windows", &get_all_windows},
      {"window|is_visible", &is_visible},
      {"app|version", &app_version},
      {"app|name", &app_name},
      {"app|identifier", &app_identifier},
      {"event|listen", &event_listen},
      {"event|unlisten", &event_unlisten},
      {"event|emit", &event_emit},
      {"event|emit_to", &event_emit_to},
      {"webview|create_webview_window", &create_webview_window},
      {"dialog|open", &dialog_open},
      {"shell|open", &shell_open},
      {"deep-link|get_current", &deep_link_get_current},
      {"deep-link|is_registered", &deep_link_is_registered},
      {"deep-link|register", &deep_link_register},
  };
  return table;
}

}  // namespace

void handle_framework_command(App& app, InvokeMessage& message) {
  auto found = command_table().find(message.command);
  if (found == command_table().end()) {
    message.responder->reject("Command " + message.command + " not found");
    return;
  }
  found->second(app, message);
}

}  // namespace corvane::fw
