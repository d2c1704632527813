// The framework's own page commands. The capability has already allowed the call.
#include <map>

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
