#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "main/commands/autostart_commands.hpp"
#include "main/shared/backend_status.hpp"
#include "main/commands/ipc_dispatcher.hpp"
#include "main/window/main_window.hpp"
#include "main/exit/run_events.hpp"
#include "main/window/setup_app.hpp"
#include "main/shared/shell_flags.hpp"
#include "main/window/tray_menu.hpp"
#include "platform/autostart.hpp"
#include "local_api/standin_process.hpp"
#include "main/services/api_config.hpp"
#include "support/headless_app.hpp"
#include "support/process_tree.hpp"

using namespace corvane;
using corvane::testing::HeadlessApp;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// An isolated HOME for what the setup hook writes.
struct IsolatedHome {
  // The process id keeps test processes that run at the same time out of each other's folder.
  fs::path root = fs::temp_directory_path() / ("corvane-home-" + std::to_string(::getpid()));
  // Leftovers of an earlier run with the same id are cleared first. The XDG variables are unset
  // because they would take precedence over the folders below HOME, and marker() relies on those
  // defaults.
  IsolatedHome() {
    fs::remove_all(root);
    fs::create_directories(root);
    ::setenv("HOME", root.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ~IsolatedHome() {
    // Processes come before files, so that none of them is still using the folder while it is
    // deleted.
    corvane::testing::end_processes_of_test(root);
    fs::remove_all(root);
  }
  fs::path marker() const { return root / ".local/share/com.orvinta.corvane/autostart-default"; }
};

// Wires the window, IPC and setup hooks but no run-event handler: a test that needs the quit logic
// passes handle_run_event to start().
std::unique_ptr<HeadlessApp> shell(std::vector<std::string> args = {"corvane", "--minimized"}) {
  auto h = std::make_unique<HeadlessApp>([&](fw::AppBuilder& builder) {
    builder.args(args);
    builder.manage(std::make_shared<BackendState>());
    builder.on_page_load(reveal_main_on_page_load);
    builder.on_window_event(hide_main_on_close);
    builder.invoke_handler(dispatch_ipc_command);
    builder.setup(setup_app);
  });
  return h;
}

// Gives up silently after 5 s, so an assertion has to follow it.
template <typename P>
void wait_until(P probe) {
  const auto deadline = steady_clock::now() + 5s;
  while (!probe() && steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
}

}  // namespace

TEST(Tray, MenuTooltipIconAndLeftClick) {
  IsolatedHome home;
  auto h = shell();
  h->start();
  auto tray = h->backend().tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "Corvane");
  // The application's icon at every size it has, and its theme name.
  std::vector<int> sizes;
  for (const auto& icon : tray->icons) sizes.push_back(icon.size);
  EXPECT_EQ(sizes, (std::vector<int>{16, 32}));
  EXPECT_EQ(tray->icon_name, "com.orvinta.corvane");
  std::vector<std::pair<std::string, std::string>> items;
  for (auto& item : tray->items) items.emplace_back(item.id, item.text);
  // The comparison covers the order of the entries as well as their ids and texts. The escaped
  // bytes at the end are the UTF-8 form of an ellipsis.
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                       {"open", "Open Corvane"},
                       {"quit-drain", "Drain Active Work & Quit (keep paused reviews)"},
                       {"quit-cancel", "Cancel Runs & Paused Reviews, then Quit\xE2\x80\xA6"}}));

  // The shell was started with --minimized, so the window is hidden until the click below shows
  // it.
  EXPECT_FALSE(h->backend().window("main")->visible);
  h->backend().click_tray();
  h->settle();
  EXPECT_TRUE(h->backend().window("main")->visible);
  (void)h->app().hide_window("main");
  // An id that no entry has must be ignored and must not keep the next choice from working.
  h->backend().choose_tray_item("no-such-item");
  h->backend().choose_tray_item("open");
  h->settle();
  EXPECT_TRUE(h->backend().window("main")->visible);
}

TEST(Tray, QuitDrainWaitsForTheRunningWorkThenExitsWithZero) {
  IsolatedHome home;
  corvane::testing::TempFolder folder;
  const std::string token(64, 'a');
  const auto journal = folder / "journal.jsonl";
  const auto started = steady_clock::now();
  // Its one run is active at first and finishes by itself after 3000 ms. The token is the same one
  // the shell gets through ApiConfig.
  corvane::testing::StandinProcess ui_server(
      "ui-server.cjs", {},
      {{"CORVANE_API_TOKEN", token},
       {"CORVANE_STANDIN_JOURNAL", journal.string()},
       {"CORVANE_STANDIN_UI_SERVER_RUNS", R"([{"id": "run-1", "status": "running", "finishAfterMs": 3000}])"}},
      folder.path());
  auto h = std::make_unique<HeadlessApp>([&](fw::AppBuilder& builder) {
    builder.args({"corvane", "--minimized"});
    builder.manage(std::make_shared<BackendState>());
    builder.manage(std::make_shared<ApiConfig>(ApiConfig{ui_server.url(), token}));
    builder.invoke_handler(dispatch_ipc_command);
    builder.setup(setup_app);
  });
  std::vector<std::string> events;
  // Notes each exit request before passing it to the real handler. Exactly one is expected, so the
  // drain must not ask for the exit twice.
  h->start([&](fw::App& app, const fw::RunEvent& event) {
    if (std::holds_alternative<fw::ExitRequested>(event)) events.push_back("exit-requested");
    handle_run_event(app, event);
  });
  h->backend().choose_tray_item("quit-drain");
  EXPECT_EQ(h->wait_for_exit(seconds(40)), 0);
  // The run ends 3 s after the stand-in started: an exit before that drained nothing.
  EXPECT_GE(steady_clock::now() - started, 3s);
  EXPECT_TRUE(shutting_down().load());
  EXPECT_EQ(events, std::vector<std::string>{"exit-requested"});

  std::vector<std::string> requests;
  for (const auto& entry : corvane::testing::read_journal(journal, "ui-server", "request")) {
    // Preflight entries are left out, so the token check and the order below concern the actual
    // requests alone.
    if (entry.value("preflight", false)) continue;
    EXPECT_EQ(entry.value("token", ""), "ok");
    std::string request = entry.value("method", "") + " " + entry.value("path", "");
    // Adds the requested state to the line, which turns the first request into "POST
    // /api/workflow-admission draining".
    if (entry.contains("body") && entry["body"].is_object() && entry["body"].contains("state")) {
      request += " " + entry["body"].value("state", "");
    }
    requests.push_back(request);
  }
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front(), "POST /api/workflow-admission draining");
  EXPECT_GE(std::count(requests.begin(), requests.end(), "GET /api/workflow-admission"), 2) << "polled until idle";
  EXPECT_EQ(requests.back(), "POST /api/provider-services/stop");
  // Draining lets work finish, so no cancel request may show up anywhere in the journal.
  for (const auto& request : requests) EXPECT_EQ(request.find("/cancel"), std::string::npos) << request;
}

TEST(Tray, QuitCancelAsksEachTimeAndOnlyYesCancelsAndExits) {
  IsolatedHome home;
  auto h = shell();
  h->start(handle_run_event);
  // The entry is chosen twice without an answer in between, and each choice must open a dialog of
  // its own.
  h->backend().choose_tray_item("quit-cancel");
  h->backend().choose_tray_item("quit-cancel");
  wait_until([&] { return h->backend().open_dialogs().size() == 2; });
  auto dialogs = h->backend().open_dialogs();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].title, "Cancel workflow work and quit?");
  EXPECT_EQ(dialogs[0].message,
            "This cancels active runs and pending review/debug pauses. Active steps stop at a safe boundary; paused "
            "decisions are rejected. Saved run history remains available after restart.");
  EXPECT_EQ(dialogs[0].buttons, fw::MessageDialog::Buttons::YesNo);

  h->backend().answer_dialog(0, false);
  // That nothing happens cannot be waited for, so a wrongly triggered exit gets 200 ms to show
  // itself.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(h->backend().loop_running());
  EXPECT_FALSE(h->app().try_state<CancelOnQuit>()->cancel);

  // An answered dialog leaves the list, so index 0 now means the second one.
  h->backend().answer_dialog(0, true);
  EXPECT_EQ(h->wait_for_exit(), 0);
  EXPECT_TRUE(h->app().try_state<CancelOnQuit>()->cancel);
}

TEST(Autostart, DefaultIsAppliedOnceAndItsMarkerKeepsItOff) {
  IsolatedHome home;
  {
    // The inner scope destroys the first shell before a second one starts on the same HOME.
    auto h = shell();
    h->start();
    h->settle();
  }
  ASSERT_TRUE(fs::exists(home.marker()));
  std::ifstream marker(home.marker());
  std::string text((std::istreambuf_iterator<char>(marker)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "autostart default applied\n");
  EXPECT_TRUE(autostart_enabled());

  // The user turned it off; the next start leaves it off.
  ASSERT_TRUE(set_autostart("/unused", false));
  auto h = shell();
  h->start();
  h->settle();
  // Nothing is registered at either start; only the marker tells the second from the first and
  // keeps the default from being applied again.
  EXPECT_FALSE(autostart_enabled());
  EXPECT_EQ(h->invoke("main", "autostart_status").value(), false);
}

TEST(Autostart, CommandsDecodeAndReadTheStateBack) {
  IsolatedHome home;
  fs::create_directories(home.marker().parent_path());
  // With the marker already there, setup does not apply the default and the commands begin with
  // autostart off.
  std::ofstream(home.marker()) << "autostart default applied\n";
  auto h = shell();
  h->start();
  // A missing key and a value of the wrong type get different errors; the string "true" is not
  // converted to a boolean.
  EXPECT_EQ(h->invoke("main", "autostart_set").error(), "command autostart_set missing required key enabled");
  EXPECT_EQ(h->invoke("main", "autostart_set", {{"enabled", "true"}}).error(),
            "invalid args `enabled` for command `autostart_set`: invalid type: string \"true\", expected a boolean");
  // Disabling while nothing is registered writes nothing and replies false.
  EXPECT_EQ(h->invoke("main", "autostart_set", {{"enabled", false}}).value(), false);
  EXPECT_FALSE(fs::exists(home.root / ".config/autostart"));
  // The command is accepted from the popout window too, and the main window then reads the same
  // state.
  EXPECT_EQ(h->invoke("pellwick-popout", "autostart_set", {{"enabled", true}}).value(), true);
  EXPECT_EQ(h->invoke("main", "autostart_status").value(), true);
}
