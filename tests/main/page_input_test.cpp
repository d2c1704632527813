// Whatever a page sends, every command answers and the shell goes on answering.
#include <gtest/gtest.h>

#include <filesystem>

#include "main/services/api_config.hpp"
#include "main/shared/backend_status.hpp"
#include "main/commands/ipc_dispatcher.hpp"
#include "support/headless_app.hpp"

using namespace corvane;
using corvane::testing::HeadlessApp;
namespace fs = std::filesystem;

namespace {

// `levels` arrays inside one another.
fw::Json nested(size_t levels) {
  // Starts from a plain number and wraps it once per round: 0 levels give 1, and 2 levels give
  // [[1]].
  fw::Json value = 1;
  for (size_t i = 0; i < levels; ++i) value = fw::Json::array({std::move(value)});
  return value;
}

// Points the home, data and config folders into a temporary root, so commands that find their
// files through these variables stay out of the user's account. Declare it before the app: locals
// are destroyed in reverse order, so the app is gone before the folder is removed.
struct Isolated {
  fs::path root = fs::temp_directory_path() / ("corvane-page-input-" + std::to_string(::getpid()));
  Isolated() {
    // Both tests in this process use the same path, and a killed run may have left one behind, so
    // the root is cleared first.
    fs::remove_all(root);
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  ~Isolated() { fs::remove_all(root); }
};

// Starts an app with the real dispatcher and a hidden main window. Unlike a bare window test it
// also hands over the backend state and the API settings, since the command list below includes
// backend_status and get_api_config.
std::unique_ptr<HeadlessApp> shell() {
  auto h = std::make_unique<HeadlessApp>(
      [](fw::AppBuilder& builder) {
        // Managed objects are handed over on the builder, so they are in place before the first
        // command can arrive.
        builder.manage(std::make_shared<BackendState>());
        builder.manage(std::make_shared<ApiConfig>(ApiConfig{"http://127.0.0.1:43123", std::string(64, 'a')}));
        builder.invoke_handler(dispatch_ipc_command);
        builder.setup(corvane::testing::open_hidden_main_window);
      },
      corvane::testing::deep_link_test_context());
  h->start();
  return h;
}

// Every command a page may reach, except switch_database, whose body ends the process.
const std::vector<std::string> kCommands = {"window|close",
                                            "window|set_focus",
                                            "window|unminimize",
                                            "window|set_theme",
                                            "window|get_all_windows",
                                            "window|is_visible",
                                            "app|version",
                                            "app|name",
                                            "app|identifier",
                                            "event|listen",
                                            "event|unlisten",
                                            "event|emit",
                                            "event|emit_to",
                                            "webview|create_webview_window",
                                            "dialog|open",
                                            "shell|open",
                                            "deep-link|get_current",
                                            "deep-link|is_registered",
                                            "deep-link|register",
                                            "app_about",
                                            "backend_status",
                                            "get_api_config",
                                            "window_browser_args",
                                            "autostart_status",
                                            "autostart_set",
                                            "update_get_channel",
                                            "update_set_channel",
                                            "update_check",
                                            "update_install"};

// Folds both outcomes into one string, so a test can compare a reply in one step. The two cannot
// be mixed up: no JSON text begins with `error: `, and a JSON string begins with a quotation mark.
std::string reply_text(const Result<fw::Json>& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

}  // namespace

// Sends each listed command the same set of badly shaped arguments. Whether it succeeds or refuses
// does not matter here, as some commands need no arguments; what counts is that a reply comes and
// that the shell still works at the end.
TEST(PageInput, ArgumentsOfEveryShapeGetAnAnswerFromEveryCommand) {
  Isolated isolated;
  auto h = shell();
  // Every key any command reads, each of a wrong type, so no body acts on them.
  fw::Json wrong_keys = {{"label", 5},   {"value", fw::Json::array()}, {"event", false},        {"eventId", "1"},
                         {"target", 3},  {"path", fw::Json::object()}, {"protocol", 1},         {"enabled", "yes"},
                         {"channel", 7}, {"accessToken", 9},           {"payload", nested(10)}, {"options", "yes"}};
  // Keeps the wrong top-level values but makes `options` a real map with wrong fields, so decoding
  // gets past the outer type check and fails one level further in.
  fw::Json wrong_options = wrong_keys;
  wrong_options["options"] = {{"directory", "yes"}, {"multiple", 1}, {"title", 2}, {"filters", "all"}, {"label", 4}};
  // The first five are no map at all, while the last two are maps that fail on their values. The
  // payload in them is only 10 arrays deep, below the limit of 64, so the depth check does not
  // refuse them first.
  const std::vector<fw::Json> shapes = {"text", 5, -1.5, true, fw::Json::array({1, 2}), wrong_keys, wrong_options};
  for (const auto& command : kCommands) {
    for (const auto& args : shapes) {
      // Names the command and arguments in a failure message, which would otherwise point at the
      // same line for each pair.
      SCOPED_TRACE(command + " " + args.dump());
      auto reply = h->invoke("main", command, args);
      // A refusal passes. Only this text fails the test, as it is what invoke reports when no
      // reply came in time.
      EXPECT_NE(reply_text(reply), "error: no reply within 10 s");
    }
    // Deeper than any page needs: refused before a body sees it.
    SCOPED_TRACE(command + " nested");
    // With 1000 arrays the argument is far beyond 64 levels. The wording is the same for each
    // command, even those that read no `options`, so the check must come before the command's own
    // decoding.
    EXPECT_EQ(reply_text(h->invoke("main", command, {{"options", nested(1000)}})),
              "error: invalid args for command `" + command + "`: nested deeper than 64 levels");
  }
  // A normal call after all the bad ones shows that the dispatcher still gives a full answer.
  EXPECT_EQ(reply_text(h->invoke("main", "app_about")), R"({"version":"0.4.10","buildProfile":"release"})");
  // The window commands, close among them, were called with unusable labels, so the main window
  // must still be there.
  EXPECT_TRUE(h->backend().window("main"));
  // An open dialog would mean that dialog|open had acted on options it should have refused.
  EXPECT_TRUE(h->backend().open_file_dialogs().empty());
}

// Compares the exact error texts, so a change of wording in the decoder has to be made here too.
// The texts name the argument, the command and, inside a map, the field, which lets a page's
// author find the wrong value.
TEST(PageInput, WrongTypesAreRefusedWithTheDecodersText) {
  Isolated isolated;
  auto h = shell();
  // 4 * 1024 * 1024 is 4194304 characters, far more than a reply should repeat.
  const std::string huge(4 * 1024 * 1024, 'x');
  // Replies quote the first 200 characters of an argument, however long it is.
  const std::string quoted_huge = std::string(200, 'x') + "\u2026";
  struct Case {
    std::string command;
    fw::Json args;
    std::string error;
  };
  // Where `options` is absent, the arguments themselves are read as the options: {"multiple": 1}
  // is refused for its field `multiple`. Arguments that are no map are blamed on the argument the
  // command reads, as with `label` for window|close. Values of the right kind can still be out of
  // range: 1e300 is no size from 1 to 100000, and 300 is above 255, the largest u8. The last
  // entries use the long text, which is a valid string for window|close, shell|open and
  // deep-link|register, so those fail only at the lookup or the permission check and must shorten
  // their quotation too.
  const std::vector<Case> cases = {
      {"dialog|open",
       {{"options", {{"directory", "yes"}}}},
       "invalid args `options` for command `dialog|open`: field `directory`: invalid type: string \"yes\", expected a "
       "boolean"},
      {"dialog|open",
       {{"multiple", 1}},
       "invalid args `options` for command `dialog|open`: field `multiple`: invalid "
       "type: integer `1`, expected a boolean"},
      {"dialog|open",
       {{"options", 5}},
       "invalid args `options` for command `dialog|open`: invalid type: integer `5`, expected a map"},
      {"dialog|open", fw::Json::array({true}),
       "invalid args `options` for command `dialog|open`: invalid type: sequence, expected a map"},
      {"dialog|open",
       {{"options", {{"filters", {{{"name", "Models"}, {"extensions", {"gguf", 3}}}}}}}},
       "invalid args `options` for command `dialog|open`: field `filters`: `extensions`: invalid type: integer `3`, "
       "expected a string"},
      {"dialog|open",
       {{"options", {{"filters", {{{"name", 1}, {"extensions", {"gguf"}}}}}}}},
       "invalid args `options` for command `dialog|open`: field `filters`: a filter without a text `name`"},
      {"dialog|open",
       {{"options", {{"defaultPath", fw::Json::array()}}}},
       "invalid args `options` for command `dialog|open`: field `defaultPath`: invalid type: sequence, expected a "
       "string"},
      {"webview|create_webview_window",
       {{"options", {{"label", "x"}, {"visible", "no"}}}},
       "invalid args `options` for command `webview|create_webview_window`: field `visible`: invalid type: string "
       "\"no\", expected a boolean"},
      {"webview|create_webview_window",
       {{"options", {{"label", "x"}, {"width", 1e300}}}},
       "invalid args `options` for command `webview|create_webview_window`: field `width`: floating point `1e+300` "
       "is not a size from 1 to 100000"},
      {"webview|create_webview_window",
       {{"options", {{"label", "x"}, {"backgroundColor", {2, 6, 1e300}}}}},
       "invalid args `options` for command `webview|create_webview_window`: field `backgroundColor`: invalid type: "
       "floating point `1e+300`, expected u8"},
      {"webview|create_webview_window",
       {{"options", {{"label", "x"}, {"backgroundColor", {2, 6, 300}}}}},
       "invalid args `options` for command `webview|create_webview_window`: field `backgroundColor`: invalid value: "
       "integer `300`, expected u8"},
      {"webview|create_webview_window",
       {{"options", {{"label", 7}}}},
       "invalid args `options` for command `webview|create_webview_window`: field `label`: invalid type: integer "
       "`7`, expected a string"},
      {"window|close", "main",
       "invalid args `label` for command `window|close`: invalid type: string \"main\", "
       "expected a map"},
      {"window|set_focus",
       {{"label", 5}},
       "invalid args `label` for command `window|set_focus`: invalid type: "
       "integer `5`, expected a string"},
      {"event|listen", fw::Json::array(),
       "invalid args `event` for command `event|listen`: invalid type: sequence, "
       "expected a map"},
      {"event|unlisten",
       {{"event", "x"}, {"eventId", 1.5}},
       "invalid args `eventId` for command `event|unlisten`: invalid type: floating point `1.5`, expected i32"},
      {"update_check", "beta",
       "invalid args `channel` for command `update_check`: invalid type: string \"beta\", "
       "expected a map"},
      {"autostart_set",
       {{"enabled", huge}},
       "invalid args `enabled` for command `autostart_set`: invalid type: string \"" + quoted_huge +
           "\", expected a boolean"},
      {"window|close", {{"label", huge}}, "window not found: " + quoted_huge},
      {"shell|open",
       {{"path", huge}},
       "the URL " + quoted_huge + " is not allowed to be opened: only http, https and mailto links"},
      {"deep-link|register",
       {{"protocol", huge}},
       "the scheme " + quoted_huge + " is not configured for this application"},
      {"update_set_channel", {{"channel", huge}}, "The update channel must be release or beta"},
  };
  for (const auto& c : cases) {
    // Cut to 200 characters, or a failure in one of the long cases would print the whole text.
    SCOPED_TRACE(c.command + " " + c.args.dump().substr(0, 200));
    // The prefix is the one reply_text adds, so a call that succeeds cannot match by accident.
    EXPECT_EQ(reply_text(h->invoke("main", c.command, c.args)), "error: " + c.error);
  }
  // Nothing was opened or created on the way.
  EXPECT_TRUE(h->backend().open_file_dialogs().empty());
  // The refused window requests with a valid label used `x`, so a window of that name would mean
  // that one was created before its other fields had been checked.
  EXPECT_FALSE(h->backend().window("x"));
  // The long shell|open text has no permitted scheme, so it must not have reached the opener.
  EXPECT_TRUE(h->backend().opened_urls().empty());
}
