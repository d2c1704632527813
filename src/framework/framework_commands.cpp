/*
 * Answers the framework commands that pages call. handle_framework_command looks the name up in
 * command_table and runs the body found there, which decodes its arguments, acts through App and
 * settles the message's responder. Helpers that read arguments return a Result, and its error
 * becomes the rejection the page gets. A body must return right after rejecting, so that one call
 * gets one reply. dialog_open hands its responder to a callback, since the answer depends on the
 * user.
 */
#include "framework/framework_commands.hpp"

#include <map>

#include "platform/deep_link_registration.hpp"
#include "platform/known_folders.hpp"

#include "framework/app_core.hpp"
#include "framework/ipc_args.hpp"
#include "framework/external_link.hpp"

namespace corvane::fw {
namespace {

using CommandBody = void (*)(App&, InvokeMessage&);

// For commands whose success carries no data: the page gets null, or the error text of the failed
// status.
void reply_status(InvokeMessage& message, const Status& status) {
  if (status) message.responder->resolve(nullptr);
  else message.responder->reject(status.error());
}

// The window a window command acts on: `label` when given, else the caller's own.
Result<std::string> target_window(const InvokeMessage& message) {
  auto label = optional_arg<std::string>(message, "label");
  if (!label) return std::unexpected(label.error());
  // The outer Result says whether the argument could be decoded, the inner optional whether it was
  // given. An empty text counts as given and does not fall back to the caller's window.
  if (*label) return **label;
  return message.webview.label;
}

// One body for the window commands that need nothing but a label. The App member is a template
// argument, not a parameter, so each instantiation has the plain CommandBody signature and fits
// into the table.
template <Status (App::*operation)(const std::string&)>
void window_operation(App& app, InvokeMessage& message) {
  auto label = target_window(message);
  if (!label) return message.responder->reject(label.error());
  // Checked before the operation runs, so that an unknown label gets the same wording from each of
  // these commands.
  if (!app.has_window(*label)) return message.responder->reject("window not found: " + quoted_argument(*label));
  reply_status(message, (app.*operation)(*label));
}

void set_theme(App& app, InvokeMessage& message) {
  auto label = target_window(message);
  if (!label) return message.responder->reject(label.error());
  auto theme = optional_arg<std::string>(message, "value");
  if (!theme) return message.responder->reject(theme.error());
  // Stays empty when `value` is absent, and App then receives no theme instead of a light or dark
  // one. A text other than the two names is refused, not treated as absent.
  std::optional<WindowTheme> chosen;
  if (*theme == std::optional<std::string>("light")) chosen = WindowTheme::Light;
  else if (*theme == std::optional<std::string>("dark")) chosen = WindowTheme::Dark;
  else if (theme->has_value()) {
    return message.responder->reject("invalid args `value` for command `set_theme`: unknown variant `" +
                                     quoted_argument(**theme) + "`, expected `light` or `dark`");
  }
  // The window is looked up after the value has been checked, so a call with both a bad theme and
  // an unknown label is told about the theme.
  if (!app.has_window(*label)) return message.responder->reject("window not found: " + quoted_argument(*label));
  reply_status(message, app.set_window_theme(*label, chosen));
}

// Only words the refusal; callers have already had is_valid_event_name turn the name down. Length
// is tested first because an overlong name would otherwise be reported without the limit it broke.
std::string invalid_event_name_text(const std::string& event) {
  if (event.size() > kMaxEventNameLength) {
    return "invalid event name: longer than " + std::to_string(kMaxEventNameLength) +
           " characters: " + quoted_argument(event);
  }
  return "invalid event name: " + quoted_argument(event);
}

void get_all_windows(App& app, InvokeMessage& message) {
  // Starts as an explicit array because a default Json is null, and with no windows the page
  // should still get an empty list.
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
    return message.responder->reject(invalid_event_name_text(*event));
  }
  // The listener is filed under the calling webview's label, and the reply is what
  // add_webview_listener returns for it.
  message.responder->resolve(app.core().add_webview_listener(message.webview.label, *event));
}

void event_unlisten(App& app, InvokeMessage& message) {
  auto event = required_arg<std::string>(message, "event");
  if (!event) return message.responder->reject(event.error());
  auto id = required_arg<std::int32_t>(message, "eventId");
  if (!id) return message.responder->reject(id.error());
  // The label comes from the message and not from an argument, so a page names only the event and
  // the id and removes listeners under its own label.
  app.core().remove_webview_listener(message.webview.label, *event, *id);
  message.responder->resolve(nullptr);
}

// Any JSON value; absent is null.
Json payload_of(const InvokeMessage& message) {
  if (!message.args.is_object()) return nullptr;
  auto found = message.args.find("payload");
  // A payload sent as null and one left out look the same to listeners.
  return found == message.args.end() ? Json() : *found;
}

void event_emit(App& app, InvokeMessage& message) {
  auto event = required_arg<std::string>(message, "event");
  if (!event) return message.responder->reject(event.error());
  if (!is_valid_event_name(*event)) return message.responder->reject(invalid_event_name_text(*event));
  app.emit(*event, payload_of(message));
  message.responder->resolve(nullptr);
}

void event_emit_to(App& app, InvokeMessage& message) {
  // Arguments are decoded in a fixed order, target before event, so a call with both missing is
  // rejected for the target.
  auto target = required_arg<std::string>(message, "target");
  if (!target) return message.responder->reject(target.error());
  auto event = required_arg<std::string>(message, "event");
  if (!event) return message.responder->reject(event.error());
  if (!is_valid_event_name(*event)) return message.responder->reject(invalid_event_name_text(*event));
  app.emit_to(*target, *event, payload_of(message));
  message.responder->resolve(nullptr);
}

// Options may come wrapped in "options" (as the page bindings send them) or flat.
Result<const Json*> options_of(const InvokeMessage& message) {
  static const Json kNone = Json::object();
  if (auto object = check_arguments_object(message, "options"); !object) return std::unexpected(object.error());
  if (!message.args.is_object()) return &kNone;
  auto wrapped = message.args.find("options");
  // A null "options" is treated like a missing one, and the top-level arguments are then read as
  // the options themselves.
  if (wrapped == message.args.end() || wrapped->is_null()) return &message.args;
  if (!wrapped->is_object()) {
    return fail(
        invalid_args_text(message, "options", "invalid type: " + json_type_phrase(*wrapped) + ", expected a map"));
  }
  return &*wrapped;
}

bool is_valid_label(const std::string& label) { return has_only_name_characters(label); }

// Pages open app pages and loopback or remote http(s) pages, nothing else.
bool is_allowed_window_url(const std::string& url) {
  if (url.starts_with("http://") || url.starts_with("https://")) return true;
  const auto colon = url.find(':');
  const auto slash = url.find('/');
  return colon == std::string::npos || (slash != std::string::npos && slash < colon);
}

// A window size in pixels: a number from 1 to 100000.
Result<std::optional<int>> size_field(const InvokeMessage& message, const Json& options, std::string_view field) {
  auto found = options.find(field);
  if (found == options.end() || found->is_null()) return std::optional<int>{};
  // The range is tested on the double, before the conversion to int, because converting a value
  // that does not fit is undefined. Writing it as a negated "inside the range" also refuses a
  // value that compares false with everything.
  if (!found->is_number() || !(found->get<double>() >= 1 && found->get<double>() <= 100000)) {
    return fail(invalid_args_text(
        message, "options",
        "field `" + std::string(field) + "`: " + json_type_phrase(*found) + " is not a size from 1 to 100000"));
  }
  // Fractions are cut off, not rounded: 800.7 gives 800. A value such as 0.5 never gets here,
  // since it is below 1.
  return std::optional<int>(static_cast<int>(found->get<double>()));
}

// [r, g, b] or [r, g, b, a], each 0 to 255.
Result<std::optional<Rgba>> color_field(const InvokeMessage& message, const Json& options, std::string_view field) {
  auto found = options.find(field);
  if (found == options.end() || found->is_null()) return std::optional<Rgba>{};
  const auto refused = [&](const std::string& reason) {
    return fail(invalid_args_text(message, "options", "field `" + std::string(field) + "`: " + reason));
  };
  if (!found->is_array() || found->size() < 3 || found->size() > 4) {
    return refused(json_type_phrase(*found) + " is not a list of 3 or 4 colour channels");
  }
  // Alpha starts at 255, so [255, 0, 0] gives an opaque red, while a fourth element overwrites it.
  // The size test above keeps the index within these four slots.
  std::uint8_t channels[4] = {255, 255, 255, 255};
  for (size_t i = 0; i < found->size(); ++i) {
    auto channel = decode_json_value<std::uint8_t>((*found)[i]);
    // One bad channel refuses the whole colour, so no mixture of given and preset channels is
    // passed on.
    if (!channel) return refused(channel.error());
    channels[i] = *channel;
  }
  return std::optional<Rgba>(Rgba{channels[0], channels[1], channels[2], channels[3]});
}

// Decodes every option first and then reports failures in a fixed order: texts, visibility, sizes,
// colour. The label and URL are validated last, once their values are known, and the window is
// created only after all of that has passed.
void create_webview_window(App& app, InvokeMessage& message) {
  auto options = options_of(message);
  if (!options) return message.responder->reject(options.error());
  const Json& given = **options;
  auto label = optional_field<std::string>(message, given, "options", "label");
  auto url = optional_field<std::string>(message, given, "options", "url");
  auto title = optional_field<std::string>(message, given, "options", "title");
  auto visible = optional_field<bool>(message, given, "options", "visible");
  auto width = size_field(message, given, "width");
  auto height = size_field(message, given, "height");
  auto min_width = size_field(message, given, "minWidth");
  auto min_height = size_field(message, given, "minHeight");
  auto background = color_field(message, given, "backgroundColor");
  // The loop takes addresses so the results are not copied. Texts, the flag and sizes are checked
  // apart because their Result types differ and one braced list needs a single type.
  for (const auto* failed : {&label, &url, &title}) {
    if (!*failed) return message.responder->reject(failed->error());
  }
  if (!visible) return message.responder->reject(visible.error());
  for (const auto* failed : {&width, &height, &min_width, &min_height}) {
    if (!*failed) return message.responder->reject(failed->error());
  }
  if (!background) return message.responder->reject(background.error());
  const std::string chosen_label = label->value_or("");
  // A call without a URL opens the application's index page, and this default goes through the
  // same check as a given URL.
  const std::string chosen_url = url->value_or("index.html");
  if (!is_valid_label(chosen_label)) {
    return message.responder->reject("window labels may hold only letters, digits, -, /, : and _: \"" +
                                     quoted_argument(chosen_label) + "\"");
  }
  if (!is_allowed_window_url(chosen_url))
    return message.responder->reject("a window cannot show " + quoted_argument(chosen_url));
  WindowDefinition definition;
  definition.label = chosen_label;
  definition.url = chosen_url;
  definition.title = title->value_or("");
  definition.width = width->value_or(800);
  definition.height = height->value_or(600);
  // The minimum sizes stay optional: leaving them out means no minimum is passed, whereas width
  // and height fall back to 800 by 600.
  definition.min_width = *min_width;
  definition.min_height = *min_height;
  definition.visible = visible->value_or(true);
  definition.background_color = *background;
  reply_status(message, app.create_window(definition));
}

// [{name, extensions: [text…]}…]
Result<std::vector<std::pair<std::string, std::vector<std::string>>>> filters_field(const InvokeMessage& message,
                                                                                    const Json& options) {
  std::vector<std::pair<std::string, std::vector<std::string>>> filters;
  // Absent or null filters give an empty list, which is a success; something present but malformed
  // is an error.
  auto found = options.find("filters");
  if (found == options.end() || found->is_null()) return filters;
  const auto refused = [&](const std::string& reason) {
    return fail(invalid_args_text(message, "options", "field `filters`: " + reason));
  };
  if (!found->is_array()) return refused("invalid type: " + json_type_phrase(*found) + ", expected a sequence");
  for (const auto& filter : *found) {
    if (!filter.is_object()) return refused("invalid type: " + json_type_phrase(filter) + ", expected a map");
    auto name = filter.find("name");
    auto extensions = filter.find("extensions");
    // A single malformed entry refuses the whole list, so the picker does not open with some
    // filters silently dropped.
    if (name == filter.end() || !name->is_string()) return refused("a filter without a text `name`");
    if (extensions == filter.end() || !extensions->is_array())
      return refused("a filter without a list of `extensions`");
    std::vector<std::string> texts;
    for (const auto& extension : *extensions) {
      // Extensions are passed on exactly as the page wrote them; nothing is added or stripped.
      auto text = decode_json_value<std::string>(extension);
      if (!text) return refused("`extensions`: " + text.error());
      texts.push_back(std::move(*text));
    }
    filters.emplace_back(name->get<std::string>(), std::move(texts));
  }
  return filters;
}

void dialog_open(App& app, InvokeMessage& message) {
  auto options = options_of(message);
  if (!options) return message.responder->reject(options.error());
  const Json& given = **options;
  auto title = optional_field<std::string>(message, given, "options", "title");
  auto directory = optional_field<bool>(message, given, "options", "directory");
  auto multiple = optional_field<bool>(message, given, "options", "multiple");
  auto default_path = optional_field<std::string>(message, given, "options", "defaultPath");
  auto filters = filters_field(message, given);
  for (const auto* failed : {&title, &default_path}) {
    if (!*failed) return message.responder->reject(failed->error());
  }
  for (const auto* failed : {&directory, &multiple}) {
    if (!*failed) return message.responder->reject(failed->error());
  }
  if (!filters) return message.responder->reject(filters.error());
  FileDialog dialog;
  dialog.title = title->value_or("");
  dialog.directory = directory->value_or(false);
  dialog.multiple = multiple->value_or(false);
  dialog.default_path = *default_path;
  dialog.filters = std::move(*filters);
  // The callback may run after this function has returned, so it holds its own copy of the
  // responder pointer and of the flag. Capturing the message or the dialog by reference would
  // leave it with dangling references.
  auto responder = message.responder;
  const bool several = dialog.multiple;
  app.show_file_dialog(dialog, [responder, several](std::optional<std::vector<std::string>> paths) {
    // The reply's shape follows the request and not the number of files: null when cancelled, one
    // text without `multiple`, and a list with it, even if a single file was picked.
    if (!paths || paths->empty()) return responder->resolve(nullptr);
    if (!several) return responder->resolve(paths->front());
    Json list = Json::array();
    for (auto& path : *paths) list.push_back(path);
    responder->resolve(list);
  });
}

void shell_open(App& app, InvokeMessage& message) {
  auto path = required_arg<std::string>(message, "path");
  if (!path) return message.responder->reject(path.error());
  // The argument is called path but goes through open_link, so a plain file path is refused; only
  // links that external_link accepts get to the desktop.
  reply_status(message, open_link(app, *path));
}

std::vector<std::string> configured_schemes(const App& app) {
  std::vector<std::string> schemes;
  const auto& plugin = app.context().plugins;
  // The const operator[] must not be used with a key that is missing, so each level is tested with
  // contains before it is read. An application without this section simply has no schemes.
  if (!plugin.contains("deep-link") || !plugin["deep-link"].contains("protocols")) return schemes;
  for (const auto& protocol : plugin["deep-link"]["protocols"]) {
    if (!protocol.contains("schemes")) continue;
    for (const auto& scheme : protocol["schemes"]) {
      // Entries that are not text are skipped and do not make the command fail.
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
    // Compared exactly, including case. For an application that declares only "demo", "demo" is
    // accepted while "Demo" and "demo:" are turned down.
    if (scheme == *protocol) return scheme;
  }
  return fail("the scheme " + quoted_argument(*protocol) + " is not configured for this application");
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
  // The qualified name is needed: the handler in this unnamed namespace has the same name and
  // hides the platform function from an unqualified call.
  auto registered = corvane::deep_link_is_registered(*scheme);
  if (!registered) return message.responder->reject(registered.error());
  message.responder->resolve(*registered);
}

void deep_link_register(App& app, InvokeMessage& message) {
  auto scheme = configured_scheme_arg(app, message);
  if (!scheme) return message.responder->reject(scheme.error());
  // The registration points at the program that is running now, so its path is found afresh on
  // each call and not taken from the page.
  auto program = current_executable();
  if (!program) return message.responder->reject("could not tell the path of the running program");
  reply_status(message, corvane::deep_link_register(*scheme, program->string()));
}

// Maps command names to their bodies. The table is built on the first call and not changed
// afterwards. A new command needs an entry here, or handle_framework_command answers that it was
// not found.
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

// Opens what external_link returns and not the original text, because a mail link can come back
// with fields removed. A refused link never reaches App.
Status open_link(App& app, const std::string& url) {
  auto link = external_link(url);
  if (!link) return std::unexpected(link.error());
  return app.open_url(*link);
}

void handle_framework_command(App& app, InvokeMessage& message) {
  // The lookup needs the full "plugin|command" name; nothing is trimmed or converted before it.
  auto found = command_table().find(message.command);
  if (found == command_table().end()) {
    message.responder->reject("Command " + quoted_argument(message.command) + " not found");
    return;
  }
  found->second(app, message);
}

}  // namespace corvane::fw
