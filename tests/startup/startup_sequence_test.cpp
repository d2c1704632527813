/*
 * Runs the start-up sequence, run_backend_startup, in a headless app and checks what it leaves
 * behind: reported phases, dialogs, records, logs, child processes and the exit code. A typical
 * test builds an Isolated for its own home folder, then a shell, runs the sequence on a second
 * thread, answers the dialog it expects, joins the thread and waits for the exit. Isolated comes
 * first because it sets the environment for the start and, being destroyed last, cleans up after
 * the app is gone. Environment changes can outlast a test, so each test should have a process to
 * itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <fstream>
#include <regex>
#include <sstream>

#include "main/services/api_config.hpp"
#include "main/shared/backend_status.hpp"
#include "main/exit/run_events.hpp"
#include "main/shared/shell_flags.hpp"
#include "main/services/sidecars.hpp"
#include "main/startup/startup_progress.hpp"
#include "main/startup/startup_sequence.hpp"
#include "support/headless_app.hpp"
#include "support/loopback_listener.hpp"
#include "support/process_tree.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvane;
using corvane::testing::HeadlessApp;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

// The installation tree named by CORVANE_TEST_TREE. Without one these tests are skipped,
// unless CORVANE_TEST_TREE_REQUIRED=1 (the full test run) makes that a failure.
std::optional<fs::path> tree() {
  const char* path = std::getenv("CORVANE_TEST_TREE");
  if (!path || !fs::exists(fs::path(path) / "dist-bundle/bundle-manifest.json")) return std::nullopt;
  return fs::path(path);
}

// A non-empty CORVANE_TEST_TREE counts too: a path that names no installation then fails the test
// instead of skipping it.
bool tree_required() {
  const char* required = std::getenv("CORVANE_TEST_TREE_REQUIRED");
  const char* named = std::getenv("CORVANE_TEST_TREE");
  return (required && std::string_view(required) == "1") || (named && *named);
}

// FAIL and GTEST_SKIP return from the function they stand in, so this works only in a test body or
// another function returning void. It declares its argument as a variable in the caller's scope,
// so it cannot be wrapped in a block.
#define REQUIRE_TEST_TREE(resources)                                               \
  const auto resources = tree();                                                   \
  if (!resources) {                                                                \
    if (tree_required()) FAIL() << "CORVANE_TEST_TREE names no installation tree"; \
    GTEST_SKIP() << "CORVANE_TEST_TREE names no installation tree";                \
  }

// An installation made of links to the real tree's entries, without those of dist-bundle
// named in `left_out`, so a test can damage its copy cheaply.
fs::path linked_installation(const fs::path& tree, const fs::path& into, const std::set<std::string>& left_out) {
  // dist-bundle has to be a real folder, as a link to it would bring back the entries to leave
  // out. Links go one level deep: a name in left_out must be a direct entry of dist-bundle, and a
  // file written below a linked folder would land in the real tree.
  fs::create_directories(into / "dist-bundle");
  for (const auto& entry : fs::directory_iterator(tree)) {
    if (entry.path().filename() != "dist-bundle") fs::create_symlink(entry.path(), into / entry.path().filename());
  }
  for (const auto& entry : fs::directory_iterator(tree / "dist-bundle")) {
    const auto name = entry.path().filename();
    if (!left_out.contains(name.string())) fs::create_symlink(entry.path(), into / "dist-bundle" / name);
  }
  return into;
}

// The running children of this process whose command line names `script`.
std::vector<pid_t> running_services(const std::string& script) {
  std::vector<pid_t> found;
  for (const auto& process : corvane::testing::process_table()) {
    // A child that has ended stays in the table as a zombie until its parent collects it, and must
    // not count as running.
    if (process.parent != ::getpid() || process.state == 'Z' || process.state == 'X') continue;
    const std::string command = corvane::testing::read_proc_file("/proc/" + std::to_string(process.pid) + "/cmdline");
    if (command.find(script) != std::string::npos) found.push_back(process.pid);
  }
  return found;
}

bool any_service_running() {
  for (const char* script : {"controller.cjs", "ui-server.cjs", "runner-agent.cjs"}) {
    if (!running_services(script).empty()) return true;
  }
  return false;
}

// Every phase text the sequence reports, in order.
struct PhaseLog {
  // Guards phases, since statuses can be reported from the threads of the checks while a test
  // reads the list.
  std::mutex mutex;
  std::vector<std::string> phases;
  // The listener keeps a pointer to this log, so the log must live until the app has reported its
  // last status.
  void listen(fw::App& app) {
    app.listen("backend-status", [this](const fw::Json& status) {
      std::lock_guard lock(mutex);
      phases.push_back(status["phase"]);
    });
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return phases;
  }
  // Leaves the locking to all(): the mutex is not recursive and must not be held when calling it.
  // The text must match a phase in full.
  bool saw(const std::string& phase) {
    auto seen = all();
    return std::find(seen.begin(), seen.end(), phase) != seen.end();
  }
};

// Gives a test its own home folder and clears the variables that would lead the start to another
// data folder or database. family() and logs() lie under the XDG_DATA_HOME set here and are where
// the tests look for records and logs. Two at a time in one process would share, and delete, the
// same root.
struct Isolated {
  fs::path root = fs::temp_directory_path() / ("corvane-startup-" + std::to_string(::getpid()));
  Isolated(std::vector<std::pair<std::string, std::string>> env = {}) {
    fs::remove_all(root);
    fs::create_directories(root / "home");
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "home/.config").c_str(), 1);
    ::unsetenv("CORVANE_DATA_ROOT");
    ::unsetenv("CORVANE_DB_PATH");
    for (auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
  }
  fs::path family() const { return root / "home/.local/share/Lumvale"; }
  ~Isolated() {
    // Processes go first: a service still running could write into the folder while it is being
    // removed.
    corvane::testing::end_processes_of_test(root);
    fs::remove_all(root);
  }
  fs::path logs() const { return root / "home/.local/share/com.orvinta.corvane/desktop-logs"; }
};

// Starts the app with the shared state that the sequence and the tests look up. ApiConfig is not
// part of it: the start adds that itself, so its absence tells how far a start got. Passing
// handle_run_event sends request_exit down the application's own exit path.
std::unique_ptr<HeadlessApp> shell(const fs::path& resources) {
  auto h = std::make_unique<HeadlessApp>([&](fw::AppBuilder& builder) {
    builder.resource_folder(resources);
    builder.manage(std::make_shared<BackendState>());
    builder.manage(std::make_shared<SidecarHandle>());
  });
  h->start(handle_run_event);
  return h;
}

template <typename P>
bool wait_until(P probe, seconds limit) {
  // The probe runs before the deadline is looked at, so it runs at least once, and once more after
  // the last sleep: a condition met during that sleep still counts.
  const auto deadline = steady_clock::now() + limit;
  while (!probe()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The first open dialog titled `title`, once there is one.
std::optional<fw::MessageDialog> dialog_titled(HeadlessApp& h, const std::string& title, seconds limit) {
  // Filled from inside the probe with a copy, so it stays usable after the dialog is answered. It
  // is empty when the limit passes, which makes the result of wait_until unnecessary.
  std::optional<fw::MessageDialog> found;
  wait_until(
      [&] {
        for (const auto& dialog : h.backend().open_dialogs()) {
          if (dialog.title == title) found = dialog;
        }
        return found.has_value();
      },
      limit);
  return found;
}

std::string regex_escaped(const std::string& text) {
  // Puts a backslash before each regex metacharacter: $& in the replacement stands for the match,
  // so "a.b" becomes "a\.b". Without it a dot in a path would match any character and a plus sign
  // would not match itself.
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Follows one good start from the first phase to the exit. The status events are checked for the
// first, the last and a set of phases in between; strict order is checked on the names in the
// timing log, which is read after the sequence has returned.
TEST(StartupSequence, CompleteStartReachesReadyWithEveryTimingPhaseInOrder) {
  REQUIRE_TEST_TREE(resources);
  Isolated isolated;
  auto h = shell(*resources);
  std::vector<std::string> phases;
  std::mutex mutex;
  h->app().listen("backend-status", [&](const fw::Json& status) {
    std::lock_guard lock(mutex);
    phases.push_back(status["phase"]);
  });
  std::thread backend([&] { run_backend_startup(h->app()); });
  backend.join();
  EXPECT_TRUE(h->backend().open_dialogs().empty());
  EXPECT_EQ(serialize_backend_status(read_backend_status(*h->app().try_state<BackendState>())),
            R"({"ready":true,"phase":"Ready"})");
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(phases.empty());
    EXPECT_EQ(phases.front(),
              "Checking the installation: Node.js and SQLite, required files, installed file integrity");
    EXPECT_EQ(phases.back(), "Ready");
    for (const char* expected :
         {"Installation verified", "Publishing installed integration record",
          "Installation checks passed; preparing data location", "Resolving app data location",
          "Preparing app configuration", "Selecting database", "Starting services", "Waiting for services"}) {
      EXPECT_NE(std::find(phases.begin(), phases.end(), expected), phases.end()) << expected;
    }
  }
  const std::string timing = read(isolated.logs() / "startup-timing.log");
  std::istringstream lines(timing);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "ms since the backend thread started, ms the phase took by itself, phase");
  std::vector<std::string> names;
  // A line of the sequence has two numbers, such as "  120   35  node-resolve": the time since the
  // start, then the phase's own duration. A phase that ran beside others has a blank first column
  // and a note after its name.
  const std::regex sequential(" *\\d+  +\\d+  ([a-z-]+)");
  const std::regex parallel(" {7}  +\\d+  ([a-z-]+) \\(ran alongside the others\\)");
  while (std::getline(lines, line)) {
    std::smatch match;
    // match holds the result of whichever pattern fitted and points into line, so the name is
    // copied out before the next line is read.
    ASSERT_TRUE(std::regex_match(line, match, sequential) || std::regex_match(line, match, parallel)) << line;
    names.push_back(match[1]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"node-resolve", "bundle-checks", "required-files", "node-and-sqlite",
                                             "bundle-manifest-hashes", "install-record", "data-root-and-config",
                                             "database-choice", "spawn-controller", "spawn-ui-server", "spawn-runner",
                                             "publish-endpoint", "controller-ready", "workflow-admission",
                                             "backend-ready", "pellwick-engine"}));
  auto* api = h->app().try_state<ApiConfig>();
  ASSERT_TRUE(api);
  EXPECT_TRUE(std::regex_match(api->base, std::regex("http://127\\.0\\.0\\.1:\\d+")));

  // The exit path stops every child.
  h->app().request_exit(0);
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 0);
  std::lock_guard lock(h->app().try_state<SidecarHandle>()->mutex);
  EXPECT_TRUE(h->app().try_state<SidecarHandle>()->children.empty());
}

// The controller runs in a mode without runners, so it does not become ready. The elapsed time of
// at least 19 seconds shows that the sequence kept waiting for it and did not give up at once.
TEST(StartupSequence, ControllerWithoutRunnersEndsWithTheNotReadyDialog) {
  REQUIRE_TEST_TREE(resources);
  Isolated isolated(
      std::vector<std::pair<std::string, std::string>>{{"CORVANE_STANDIN_CONTROLLER_MODE", "no-runners"}});
  auto h = shell(*resources);
  const auto started = steady_clock::now();
  std::thread backend([&] { run_backend_startup(h->app()); });
  // The dialog is awaited before the join, because this thread is the one that has to answer it.
  ASSERT_TRUE(wait_until([&] { return !h->backend().open_dialogs().empty(); }, seconds(60)));
  const auto waited = steady_clock::now() - started;
  auto dialog = h->backend().open_dialogs().at(0);
  EXPECT_GE(waited, seconds(19));
  EXPECT_EQ(dialog.title, "Corvane services are not ready");
  const std::regex text("Corvane controller startup timed out: .+\\. Startup details are in " +
                        isolated.logs().string() +
                        "\\. Restart the app; if this continues, repair or reinstall Corvane\\.");
  EXPECT_TRUE(std::regex_match(dialog.message, text)) << dialog.message;
  h->backend().answer_dialog(0, true);
  backend.join();
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 1);
  EXPECT_FALSE(fs::exists(isolated.logs() / "startup-timing.log"));
}

TEST(StartupSequence, AQuitDuringTheChecksLetsThemFinishAndStartsNoService) {
  REQUIRE_TEST_TREE(resources);
  Isolated isolated;
  auto h = shell(*resources);
  PhaseLog log;
  log.listen(h->app());
  // The first check to finish reports its progress from its own thread: the quit arrives
  // while the others still run.
  const std::string before_checks = install_check_status_text(0);
  std::atomic<bool> quit_during_checks = false;
  // The quit is set from inside the status callback, at the first progress text that differs from
  // the one shown before the checks. exchange makes this happen once: it returns false the first
  // time and true after, so later phases change nothing. If the first text seen is already
  // "Installation verified", quit_during_checks stays false.
  h->app().listen("backend-status", [&](const fw::Json& status) {
    const std::string phase = status["phase"];
    if (phase != before_checks &&
        (phase.starts_with("Checking the installation: ") || phase == "Installation verified") &&
        !shutting_down().exchange(true)) {
      quit_during_checks = phase != "Installation verified";
    }
  });
  std::thread backend([&] { run_backend_startup(h->app()); });
  backend.join();
  // Guards the point of the test: with a quit that came after the last check, the expectations
  // below would prove nothing about the checks.
  ASSERT_TRUE(quit_during_checks.load());
  const auto phases = log.all();
  EXPECT_TRUE(log.saw("Installation verified")) << "the checks ran to their end";
  ASSERT_FALSE(phases.empty());
  // "Starting services" is still reported, with no phase after it: the quit takes effect at that
  // step and not during the checks.
  EXPECT_EQ(phases.back(), "Starting services");
  {
    std::lock_guard lock(h->app().try_state<SidecarHandle>()->mutex);
    EXPECT_TRUE(h->app().try_state<SidecarHandle>()->children.empty());
  }
  EXPECT_FALSE(any_service_running());
  EXPECT_TRUE(h->backend().open_dialogs().empty());
  EXPECT_FALSE(fs::exists(isolated.logs() / "startup-timing.log"));
  // A service that started and ended quickly could escape the process check above; the absence of
  // the controller's log covers that.
  EXPECT_FALSE(fs::exists(isolated.logs() / "controller.log"));
}

TEST(StartupSequence, AQuitRightAfterTheServicesWereStoredStopsThemAndReportsNothing) {
  REQUIRE_TEST_TREE(resources);
  Isolated isolated;
  auto h = shell(*resources);
  PhaseLog log;
  log.listen(h->app());
  auto* sidecars = h->app().try_state<SidecarHandle>();
  // Holding the children's lock from "Starting services" on, the quit lands after the last
  // service has started and before the sequence has stored them and looked at the flag.
  std::thread holder;
  std::promise<void> holding;
  bool runner_was_running = false;
  // Holds up the thread that reports the phase until the helper thread has the lock. Without this
  // wait the sequence could store its services first. The phase may come just once, since a second
  // promise value would throw and assigning to a joinable std::thread ends the program.
  h->app().listen("backend-status", [&](const fw::Json& status) {
    if (status["phase"] != "Starting services") return;
    holder = std::thread([&] {
      std::lock_guard lock(sidecars->mutex);
      holding.set_value();
      // The runner is started last, so its process shows that the other two were started. The flag
      // is set before the lock is released, so the sequence finds it set once it can store the
      // children.
      runner_was_running = wait_until([] { return !running_services("runner-agent.cjs").empty(); }, seconds(30));
      shutting_down().store(true);
    });
    holding.get_future().wait();
  });
  std::thread backend([&] { run_backend_startup(h->app()); });
  backend.join();
  // Joined after the backend thread, because holder is created during that thread's run.
  holder.join();
  ASSERT_TRUE(runner_was_running);
  {
    std::lock_guard lock(sidecars->mutex);
    EXPECT_TRUE(sidecars->children.empty());
  }
  // Leaving the list and having ended are two things, so the processes get up to 10 seconds to go.
  EXPECT_TRUE(wait_until([] { return !any_service_running(); }, seconds(10))) << "the services were stopped";
  EXPECT_TRUE(h->backend().open_dialogs().empty()) << "start failures are not reported after a quit";
  EXPECT_EQ(log.all().back(), "Starting services");
  EXPECT_FALSE(fs::exists(isolated.family() / "corvane-endpoint.json"));
  EXPECT_FALSE(fs::exists(isolated.logs() / "startup-timing.log"));
}

TEST(StartupSequence, AFailingNodeCheckEndsTheStartBeforeTheInstallRecord) {
  REQUIRE_TEST_TREE(resources);
  Isolated isolated;
  // runtime is left out and made anew as a real folder: through a link, the node script below
  // would overwrite the one in the real tree.
  const auto installation = linked_installation(*resources, isolated.root / "installation", {"runtime"});
  fs::create_directories(installation / "dist-bundle/runtime");
  const auto node = installation / "dist-bundle/runtime/node";
  { std::ofstream(node) << "#!/bin/sh\necho v18.20.4\n"; }
  // The stream is closed by its block, so the script is complete before it is run. It needs the
  // execute bit, and it answers any arguments with v18.20.4.
  fs::permissions(node, fs::perms::owner_all);
  auto h = shell(installation);
  PhaseLog log;
  log.listen(h->app());
  std::thread backend([&] { run_backend_startup(h->app()); });
  ASSERT_TRUE(wait_until([&] { return !h->backend().open_dialogs().empty(); }, seconds(60)));
  const auto dialog = h->backend().open_dialogs().at(0);
  EXPECT_EQ(dialog.title, "Corvane Runtime Error");
  EXPECT_EQ(dialog.message, "Corvane requires Node.js 20.x; runtime at " + node.string() + " reported v18.20.4.");
  EXPECT_EQ(log.all().back(), "Startup blocked: Node.js runtime check failed");
  // Both the phase and the file are checked, as this failure has to stop the start earlier than
  // missing required files do.
  EXPECT_FALSE(log.saw("Publishing installed integration record"));
  EXPECT_FALSE(fs::exists(isolated.family() / "installs/corvane.json"));
  h->backend().answer_dialog(0, true);
  backend.join();
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 1);
  EXPECT_FALSE(fs::exists(isolated.logs() / "startup-timing.log"));
}

TEST(StartupSequence, MissingRequiredFilesEndTheStartWithTheRepairDialogAfterTheInstallRecord) {
  REQUIRE_TEST_TREE(resources);
  Isolated isolated;
  const auto installation = linked_installation(*resources, isolated.root / "installation", {"mcp.cjs"});
  auto h = shell(installation);
  PhaseLog log;
  log.listen(h->app());
  std::thread backend([&] { run_backend_startup(h->app()); });
  ASSERT_TRUE(wait_until([&] { return !h->backend().open_dialogs().empty(); }, seconds(60)));
  const auto dialog = h->backend().open_dialogs().at(0);
  EXPECT_EQ(dialog.title, "Corvane installation needs repair");
  EXPECT_EQ(dialog.message,
            "Corvane is missing required bundled files: " + (installation / "dist-bundle/mcp.cjs").string() +
                ". Repair or reinstall Corvane to restore its desktop runtime.");
  EXPECT_EQ(log.all().back(), "Startup blocked: required files check failed");
  EXPECT_TRUE(log.saw("Publishing installed integration record"));
  EXPECT_TRUE(fs::exists(isolated.family() / "installs/corvane.json"));
  // The answer is false where the other tests give true, and the exit code is 1 all the same: the
  // choice does not save the start.
  h->backend().answer_dialog(0, false);
  backend.join();
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 1);
  EXPECT_FALSE(any_service_running());
}

TEST(StartupSequence, ADataFolderThatCannotBeCreatedEndsTheStartBeforeAnyServiceStarts) {
  REQUIRE_TEST_TREE(resources);
  // Under a regular file the data folder cannot be made: nothing could be kept there.
  Isolated isolated;
  { std::ofstream(isolated.root / "blocked") << "not a folder\n"; }
  // A regular file in the path stops root as well, which permission bits would not. The variable
  // is set after Isolated is built, since its constructor clears it.
  const fs::path data = isolated.root / "blocked/data";
  ::setenv("CORVANE_DATA_ROOT", data.c_str(), 1);
  auto h = shell(*resources);
  std::thread backend([&] { run_backend_startup(h->app()); });
  const auto dialog = dialog_titled(*h, "Corvane data location unavailable", seconds(60));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(std::regex_match(dialog->message, std::regex("The data folder " + regex_escaped(data.string()) +
                                                           " could not be created: .+\\. Make it writable for your "
                                                           "user, or choose another data location\\.")))
      << dialog->message;
  EXPECT_FALSE(any_service_running());
  h->backend().answer_dialog(0, true);
  backend.join();
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 1);
  EXPECT_FALSE(fs::exists(isolated.family() / "corvane-endpoint.json"));
}

// Needs no installation tree: the resource folder is never created, so the missing runtime is what
// the start runs into. The absent ApiConfig shows that it ended before the services' address and
// token were set up.
TEST(StartupSequence, MissingRuntimeEndsBeforeAnyCheckAndBeforeTheApiConfig) {
  Isolated isolated;
  auto h = shell(isolated.root / "no-installation");
  std::thread backend([&] { run_backend_startup(h->app()); });
  ASSERT_TRUE(wait_until([&] { return !h->backend().open_dialogs().empty(); }, seconds(10)));
  auto dialog = h->backend().open_dialogs().at(0);
  EXPECT_EQ(dialog.title, "Corvane Runtime Required");
  EXPECT_EQ(dialog.message,
            "The bundled Node.js 20 runtime is missing. Rebuild or repair Corvane to restore its desktop runtime.");
  EXPECT_FALSE(h->app().try_state<ApiConfig>());
  h->backend().answer_dialog(0, true);
  backend.join();
  EXPECT_EQ(h->wait_for_exit(), 1);
}

TEST(StartupSequence, ServicesGetTheDataFolderAsResolvedNotCanonicalised) {
  auto resources = tree();
  if (!resources) GTEST_SKIP() << "CORVANE_TEST_TREE names no installation tree";
  Isolated isolated;
  // The data folder named through a link: the services get the name as given.
  fs::create_directories(isolated.root / "real-data");
  // Resolving the link would turn linked-data into real-data, so a service that got the resolved
  // name would show it in the journal.
  fs::create_directory_symlink(isolated.root / "real-data", isolated.root / "linked-data");
  const fs::path data = isolated.root / "linked-data";
  const fs::path journal = isolated.root / "journal.jsonl";
  ::setenv("CORVANE_DATA_ROOT", data.c_str(), 1);
  ::setenv("CORVANE_STANDIN_JOURNAL", journal.c_str(), 1);
  auto h = shell(*resources);
  std::thread backend([&] { run_backend_startup(h->app()); });
  backend.join();
  // The services are stopped before the journal is read, so no line is still being written.
  h->app().request_exit(0);
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 0);
  ::unsetenv("CORVANE_STANDIN_JOURNAL");
  ::unsetenv("CORVANE_DATA_ROOT");

  std::istringstream lines(read(journal));
  std::string line;
  int starts = 0;
  while (std::getline(lines, line)) {
    const auto entry = fw::Json::parse(line);
    if (entry["event"] != "start") continue;
    ++starts;
    EXPECT_EQ(entry["env"]["CORVANE_DATA_ROOT"], data.string()) << entry["service"];
    EXPECT_EQ(entry["env"]["CORVANE_REAL_DATA_ROOT"], data.string()) << entry["service"];
  }
  // One start each for the controller, the UI server and the runner. The count also keeps an empty
  // journal from passing, as the loop would then check nothing.
  EXPECT_EQ(starts, 3);
}

namespace {

// A program of the test's own that holds a port and records every byte it is sent.
class RecordingListener {
 public:
  RecordingListener() : thread_([this] { run(); }) {}
  ~RecordingListener() {
    // The loop looks at stop_ after each poll of at most 50 ms, so the join is short. It has to
    // come before the members the thread uses are destroyed.
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return listener_.port; }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void run() {
    std::vector<int> connections;
    while (!stop_) {
      // Built anew each round: the listening socket at index 0, the connections after it. One
      // accepted in this round is polled from the next round on.
      std::vector<pollfd> fds{{listener_.fd, POLLIN, 0}};
      for (int fd : connections) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        // Close-on-exec keeps the services, which this same process starts, from inheriting the
        // connection.
        if (const int fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_CLOEXEC); fd >= 0) connections.push_back(fd);
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
          std::lock_guard lock(mutex_);
          received_.append(buffer, static_cast<std::size_t>(n));
        }
      }
    }
    for (int fd : connections) ::close(fd);
  }

  corvane::testing::LoopbackListener listener_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  // Declared last because members are built in this order: the thread starts running at once and
  // uses the ones above.
  std::thread thread_;
};


}  // namespace

TEST(ServicePorts, AForeignListenerOnTheUiPortGetsNoTokenAndIsNamedInTheFailure) {
  REQUIRE_TEST_TREE(resources);
  // Takes the port before the start does, and its number is handed on as the UI port. The holder
  // is this test process, so the failure has to name the test program and its own pid.
  RecordingListener stranger;
  Isolated isolated({{"LUMVALE_CAPTURE_MODE", "1"}, {"LUMVALE_CAPTURE_UI_PORT", std::to_string(stranger.port())}});
  auto h = shell(*resources);
  std::thread backend([&] { run_backend_startup(h->app()); });
  const auto dialog = dialog_titled(*h, "Corvane workflow service is not ready", seconds(60));
  ASSERT_TRUE(dialog) << "dialogs: " << h->backend().open_dialogs().size();
  const std::string program = fs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(dialog->message, "Port " + std::to_string(stranger.port()) +
                                 " of the Corvane workflow service is held by " + program + " (pid " +
                                 std::to_string(::getpid()) + "). Startup details are in " + isolated.logs().string() +
                                 ". Restart the app; if this continues, repair or reinstall Corvane.");
  h->backend().answer_dialog(0, true);
  backend.join();
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 1);
  const std::string token = h->app().try_state<ApiConfig>()->token;
  // A connection to the port is no failure in itself; what counts is that neither the token nor
  // the name "x-corvane-token" is sent over it.
  EXPECT_EQ(stranger.received().find(token), std::string::npos) << "the API token reached the stranger";
  EXPECT_EQ(stranger.received().find("x-corvane-token"), std::string::npos) << stranger.received();
  EXPECT_NE(read_backend_status(*h->app().try_state<BackendState>()).phase, "Ready");
}

TEST(ServicePorts, AServiceThatExitsDuringStartUpEndsItAtOnceWithItsExitCode) {
  REQUIRE_TEST_TREE(resources);
  Isolated isolated(std::vector<std::pair<std::string, std::string>>{{"CORVANE_STANDIN_RUNNER_MODE", "fail-start"}});
  auto h = shell(*resources);
  std::thread backend([&] { run_backend_startup(h->app()); });
  // The title is the same as for a controller that times out; the message tells the two apart,
  // here with the runner and its exit code.
  const auto dialog = dialog_titled(*h, "Corvane services are not ready", seconds(60));
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->message, "The Corvane runner stopped during start-up (exit code 1). Startup details are in " +
                                 isolated.logs().string() +
                                 ". Restart the app; if this continues, repair or reinstall Corvane.");
  h->backend().answer_dialog(0, true);
  backend.join();
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 1);
}

TEST(ServicePorts, EachServiceThatDiesAfterReadyTurnsTheStatusToNotReadyNamingIt) {
  REQUIRE_TEST_TREE(resources);
  Isolated isolated;
  auto h = shell(*resources);
  std::mutex mutex;
  std::vector<fw::Json> events;
  h->app().listen("backend-status", [&](const fw::Json& status) {
    std::lock_guard lock(mutex);
    events.push_back(status);
  });
  std::thread backend([&] { run_backend_startup(h->app()); });
  backend.join();
  ASSERT_TRUE(read_backend_status(*h->app().try_state<BackendState>()).ready);

  std::vector<std::shared_ptr<ChildProcess>> children;
  {
    // The list is copied under the lock and the lock is released before the kills, so code that
    // reacts to a dead service is free to take it. The shared pointers keep the children alive
    // meanwhile.
    auto* sidecars = h->app().try_state<SidecarHandle>();
    std::lock_guard lock(sidecars->mutex);
    children = sidecars->children;
  }
  ASSERT_EQ(children.size(), 3u);
  // In the order the services are started, so that names[i] belongs to children[i].
  const char* names[] = {"Corvane controller", "Corvane workflow service", "Corvane runner"};
  for (std::size_t i = 0; i < 3; ++i) {
    // A process killed by a signal is reported as 128 plus the signal's number: SIGKILL is 9,
    // hence the 137 below.
    ASSERT_EQ(::kill(children[i]->pid(), SIGKILL), 0);
    const std::string expected = std::string("The ") + names[i] +
                                 " stopped unexpectedly (exit code 137). Restart Corvane to continue.";
    // The status does not change at the moment of the kill, so it is polled. Each later death
    // replaces the error of the one before, which leaves the runner's at the end.
    EXPECT_TRUE(wait_until(
        [&] {
          return read_backend_status(*h->app().try_state<BackendState>()).error == std::optional<std::string>(expected);
        },
        seconds(30)))
        << expected;
    std::lock_guard lock(mutex);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().dump(),
              fw::Json({{"ready", false}, {"phase", "Services stopped"}, {"error", expected}}).dump());
  }
  EXPECT_EQ(
      serialize_backend_status(read_backend_status(*h->app().try_state<BackendState>())),
      R"({"ready":false,"phase":"Services stopped","error":"The Corvane runner stopped unexpectedly (exit code 137). Restart Corvane to continue."})");

  // The dead UI server gets no drain and no stop: the quit does not wait out the 30 s drain.
  h->app().request_exit(0);
  // The limit of 20 seconds lies below that drain, so a quit that waited it out would fail here.
  EXPECT_EQ(h->wait_for_exit(seconds(20)), 0);
}

// A small tmpfs mounted over `folder` for one test, unmounted when it ends.
struct SmallMount {
  fs::path folder;
  bool mounted = false;
  SmallMount(const fs::path& at, unsigned long flags) : folder(at) {
    // 64k is 16 blocks of 4096 bytes, quick to fill. A failed mount, as without the right to
    // mount, leaves mounted false; the tests then skip, and the destructor unmounts nothing.
    mounted = ::mount("corvane-test", folder.c_str(), "tmpfs", flags, "size=64k") == 0;
  }
  ~SmallMount() {
    if (mounted) ::umount(folder.c_str());
  }
};

// Fills the file system of `folder` to its last page, as a full disk is.
bool fill_to_the_last_byte(const fs::path& folder) {
  const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'x');
  // A short write still counts as progress, and the loop goes on until a write stores nothing. On
  // a 64k mount that takes at most 16 full blocks.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  // Read before close, which may change errno. A write that failed for another reason gives false,
  // as the folder is then not shown to be full.
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

// Starts the shell on `data` as its data folder and expects the start to end with the
// data-location dialog, whose text, after the folder's name, matches `cause_and_advice`.
// (A process shows one start-up dialog at most, so each case is a test of its own.)
void expect_data_location_dialog(const Isolated& isolated, const fs::path& resources, const fs::path& data,
                                 const std::string& cause_and_advice) {
  ::setenv("CORVANE_DATA_ROOT", data.c_str(), 1);
  auto h = shell(resources);
  std::thread backend([&] { run_backend_startup(h->app()); });
  const auto dialog = dialog_titled(*h, "Corvane data location unavailable", seconds(60));
  // Without a dialog the function still has to reach the join, since destroying a std::thread that
  // was not joined ends the program; the missing dialog is reported after it.
  if (dialog) {
    EXPECT_TRUE(std::regex_match(dialog->message, std::regex("The data folder " + regex_escaped(data.string()) +
                                                             " is not writable: " + cause_and_advice)))
        << dialog->message;
    EXPECT_FALSE(any_service_running());
    h->backend().answer_dialog(0, true);
  }
  backend.join();
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 1);
  ::unsetenv("CORVANE_DATA_ROOT");
  EXPECT_TRUE(dialog);
  EXPECT_FALSE(any_service_running());
  EXPECT_FALSE(fs::exists(isolated.family() / "corvane-endpoint.json"));
}

TEST(DataFolder, AFolderThatTakesNoWritesEndsTheStartNamingIt) {
  REQUIRE_TEST_TREE(resources);
  Isolated isolated;
  const fs::path data = isolated.root / "read-only-data";
  fs::create_directories(data);
  // Root writes through permission bits: a read-only mount stops it; anyone else is stopped
  // by the folder's mode.
  std::optional<SmallMount> mount;
  if (::geteuid() == 0) {
    mount.emplace(data, MS_RDONLY);
    if (!mount->mounted) GTEST_SKIP() << "running as root without the right to mount a read-only folder";
  } else {
    // Read and execute without write: the folder can be entered and listed, but nothing can be
    // created in it.
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
  }
  expect_data_location_dialog(isolated, *resources, data,
                              ".+\\. Make it writable for your user, or choose another data location\\.");
  // The mount has to go first: it hides the folder below, and being read-only it would refuse the
  // change of mode. The owner then gets full rights back so that Isolated can remove the folder.
  mount.reset();
  fs::permissions(data, fs::perms::owner_all);
}

// Opening a file works in a full folder; only writing (and syncing) what was written shows
// that nothing can be kept there.
TEST(DataFolder, AFullFolderEndsTheStartNamingTheFullDevice) {
  REQUIRE_TEST_TREE(resources);
  if (::geteuid() != 0) GTEST_SKIP() << "a full folder is a small tmpfs mount, which only root can make";
  Isolated isolated;
  const fs::path data = isolated.root / "full-data";
  fs::create_directories(data);
  // Declared after isolated, so it is unmounted before the folder is removed; a mount point cannot
  // be deleted while in use.
  SmallMount mount(data, 0);
  if (!mount.mounted) GTEST_SKIP() << "running as root without the right to mount a folder";
  // With space left the data folder would still take writes and the expected dialog would not
  // come, so the test ends here if filling fails.
  ASSERT_TRUE(fill_to_the_last_byte(data));
  expect_data_location_dialog(
      isolated, *resources, data,
      "No space left on device\\. Free some space on its drive, or choose another data location\\.");
}

// The family's other programs find the services only through the endpoint record, so a
// start that cannot publish it fails as the services' start, and the exit path stops them.
// The install record is only looked up later: its failure stays in the shell log and the
// start goes on.
TEST(StartupSequence, RecordsThatCannotBeWrittenAreLoggedAndAMissingEndpointEndsTheStart) {
  REQUIRE_TEST_TREE(resources);
  Isolated isolated;
  // A folder with something in it stands where the endpoint file belongs, so publishing fails with
  // "Is a directory". The installs file in turn blocks the folder of the install record.
  fs::create_directories(isolated.family() / "corvane-endpoint.json/occupied");
  { std::ofstream(isolated.family() / "installs") << "a file where the folder should be\n"; }
  auto h = shell(*resources);
  std::thread backend([&] { run_backend_startup(h->app()); });
  const auto dialog = dialog_titled(*h, "Corvane services failed to start", seconds(60));
  const std::string family = isolated.family().string();
  if (dialog) {
    EXPECT_EQ(dialog->message,
              "Corvane could not start its local services (endpoint record: could not publish "
              "endpoint in " +
                  family + ": Is a directory). Details are in " + isolated.logs().string() +
                  ". Restart the app; if this continues, repair or reinstall Corvane.");
    h->backend().answer_dialog(0, true);
  }
  backend.join();
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 1);
  // Asserted after the join and the exit, so that a missing dialog does not leave the thread
  // unjoined.
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(any_service_running());
  const std::string log = read(isolated.logs() / "shell.log");
  // The install failure may have any reason, the endpoint failure has to have its exact one. Both
  // lines in the log show that the start went on after the first.
  EXPECT_TRUE(std::regex_search(log, std::regex("could not record install in " + regex_escaped(family) + ": .+\n")))
      << log;
  EXPECT_NE(log.find("could not publish endpoint in " + family + ": Is a directory\n"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(isolated.logs() / "startup-timing.log"));
}
