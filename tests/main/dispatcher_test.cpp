/*
 * Drives the command dispatcher through a headless app and checks replies, error texts and the
 * main window rule. Calls go through dispatch_ipc_command to a command's body, which draws on
 * objects managed by the app, such as BackendState and ApiConfig. get_api_config may have to wait:
 * it is released either when an ApiConfig is managed or when the backend thread ends without one.
 */
#include <gtest/gtest.h>

#include "main/services/api_config.hpp"
#include "main/shared/backend_status.hpp"
#include "main/startup/backend_thread.hpp"
#include "platform/fatal_error.hpp"
#include "main/commands/command_arguments.hpp"
#include "main/commands/ipc_dispatcher.hpp"
#include "main/shared/window_guard.hpp"
#include "support/headless_app.hpp"

using namespace corvane;
using corvane::testing::HeadlessApp;
using namespace std::chrono;

namespace {

// Starts an app with the dispatcher and a new BackendState, but no ApiConfig and no backend
// thread, so a test that needs either adds it. Each caller gets its own app and state.
std::unique_ptr<HeadlessApp> shell() {
  auto h = std::make_unique<HeadlessApp>([](fw::AppBuilder& builder) {
    builder.manage(std::make_shared<BackendState>());
    builder.invoke_handler(dispatch_ipc_command);
  });
  h->start();
  return h;
}

// Folds a reply into one text to compare. A JSON string keeps its quotes, so a reply of beta
// becomes "beta" in quotes, distinct from an error.
std::string text(const Result<fw::Json>& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

}  // namespace

TEST(Dispatcher, BodiesReplyTheirRecordsInKeyOrder) {
  auto h = shell();
  // The keys come in the record's own order, version before buildProfile, not sorted; comparing
  // the dumped text checks that too.
  EXPECT_EQ(text(h->invoke("main", "app_about")), R"({"version":"0.4.10","buildProfile":"release"})");
  EXPECT_EQ(text(h->invoke("main", "backend_status")), R"({"ready":false,"phase":"Starting"})");
  EXPECT_EQ(text(h->invoke("main", "window_browser_args")), "null");
  EXPECT_EQ(text(h->invoke("corvane-chat-popout", "window_browser_args", {}, false)), "null");

  emit_backend_status(h->app(), false, "Checking \"the\" installation");
  EXPECT_EQ(text(h->invoke("main", "backend_status")), R"({"ready":false,"phase":"Checking \"the\" installation"})");
}

TEST(Dispatcher, NamesMatchExactly) {
  auto h = shell();
  // Case, a space at either end or a dash for the underscore makes it another name, and the error
  // repeats it unchanged.
  for (const char* name : {"Backend_status", "backend_status ", " backend_status", "BACKEND_STATUS", "app-about"}) {
    EXPECT_EQ(text(h->invoke("main", name)), std::string("error: Command ") + name + " not found");
  }
}

TEST(Dispatcher, ApiConfigWaitsUntilStartUpHasManagedIt) {
  auto h = shell();
  // This invoke returns a future, so the test can see the command waiting and then supply the
  // config.
  auto reply = h->backend().invoke("main", "get_api_config");
  // A timeout is the wanted result: the command must not answer early with empty texts.
  EXPECT_EQ(reply.wait_for(200ms), std::future_status::timeout);
  h->app().manage(std::make_shared<ApiConfig>(ApiConfig{"http://127.0.0.1:43123", std::string(64, 'a')}));
  ASSERT_EQ(reply.wait_for(2s), std::future_status::ready);
  EXPECT_EQ(text(reply.get()), R"({"base":"http://127.0.0.1:43123","token":")" + std::string(64, 'a') + "\"}");
}

TEST(Dispatcher, ApiConfigRepliesEmptyTextsOnceStartUpEndedWithoutIt) {
  struct Case {
    const char* name;
    std::function<void(fw::App&)> body;  // the backend thread's body
  };
  const std::vector<Case> cases = {
      {"a fatal error of the backend thread", [](fw::App&) { fatal("could not allocate a loopback port"); }},
      {"a backend thread that returned", [](fw::App&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = std::make_unique<HeadlessApp>([&](fw::AppBuilder& builder) {
      builder.manage(std::make_shared<BackendState>());
      // start_backend_thread is given only the app, so the body to run has to be managed
      // beforehand.
      builder.manage(std::make_shared<BackendBody>(BackendBody{c.body}));
      builder.invoke_handler(dispatch_ipc_command);
    });
    h->start();
    // Asked before the thread starts, so this call has to be woken by the thread's end, while the
    // last call in the loop comes after it and must not wait for a config that will not come.
    auto waiting = h->backend().invoke("main", "get_api_config");
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "start-up has not ended yet";
    start_backend_thread(h->app());
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(text(waiting.get()), R"({"base":"","token":""})");
    EXPECT_EQ(text(h->invoke("main", "get_api_config")), R"({"base":"","token":""})");
  }
}

// The fuzz target decodes every command's arguments through these decoders; a command
// without one would go unfuzzed, and a decoder that differs from its body would fuzz the
// wrong thing.
TEST(Dispatcher, EveryCommandHasTheArgumentDecoderItsBodyUses) {
  for (const auto& name : shell_command_names()) {
    fw::InvokeMessage message;
    message.command = name;
    message.args = fw::Json::array();
    EXPECT_TRUE(check_shell_command_arguments(message).has_value()) << name;
  }
  EXPECT_FALSE(check_shell_command_arguments(fw::InvokeMessage{"window|close"}).has_value());

  auto h = shell();
  // Each case should be refused while decoding: a wrong type, a port above 65535, a missing key,
  // or a caller that is not a window.
  const struct {
    const char* command;
    fw::Json args;
    bool is_window;
  } cases[] = {
      {"autostart_set", {{"enabled", "yes"}}, true},
      {"set_pellwick_engine_port", {{"port", 70000}}, true},
      {"write_shared_auth", {{"content", 1}}, true},
      {"read_shared_auth", fw::Json::object(), false},
      {"sign_pellwick_host_challenge", fw::Json::object(), true},
      {"update_set_channel", {{"channel", nullptr}}, true},
      {"update_install", {{"channel", "beta"}, {"accessToken", 7}}, true},
  };
  for (const auto& c : cases) {
    fw::InvokeMessage message{c.command, c.args, {"main", c.is_window, true}};
    const auto decoded = check_shell_command_arguments(message);
    // Two layers are checked: the optional holds a result, so a decoder exists, and that result is
    // an error. Testing decoded alone would also pass for accepted arguments.
    ASSERT_TRUE(decoded && !*decoded) << c.command;
    // Running the command must give the decoder's error word for word, which shows that both treat
    // these arguments alike.
    EXPECT_EQ(text(h->invoke("main", c.command, c.args, c.is_window)), "error: " + decoded->error()) << c.command;
  }
}

TEST(Dispatcher, MainWindowGuard) {
  EXPECT_TRUE(require_main_window("main", "Shared authentication"));
  // The feature's name goes in front of the error. Labels are compared exactly, so Main is refused
  // below just as the popout is here.
  auto refused = require_main_window("pellwick-popout", "Pellwick host signing");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Pellwick host signing is available only to the main window");
  EXPECT_FALSE(require_main_window("Main", "Shared authentication"));
}

TEST(Dispatcher, UpdateChannelCommandsAreWired) {
  // The data home points to an emptied path before the app is built, so a channel chosen in the
  // real profile cannot change the first reply, release.
  const auto home = std::filesystem::temp_directory_path() / ("corvane-upd-" + std::to_string(::getpid()));
  std::filesystem::remove_all(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  auto h = shell();
  EXPECT_EQ(text(h->invoke("main", "update_get_channel")), "\"release\"");
  EXPECT_EQ(text(h->invoke("main", "update_set_channel")),
            "error: command update_set_channel missing required key channel");
  EXPECT_EQ(text(h->invoke("main", "update_set_channel", {{"channel", "beta"}})), "\"beta\"");
  // Reading again shows that the setter kept the channel and did not just echo it.
  EXPECT_EQ(text(h->invoke("main", "update_get_channel")), "\"beta\"");
  EXPECT_EQ(text(h->invoke("main", "update_check", {{"channel", 3}})),
            "error: invalid args `channel` for command `update_check`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(
      text(h->invoke("main", "update_install", {{"accessToken", false}})),
      "error: invalid args `accessToken` for command `update_install`: invalid type: boolean `false`, expected a string");
  std::filesystem::remove_all(home);
}
