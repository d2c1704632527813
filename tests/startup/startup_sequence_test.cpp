#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "main/api_config.hpp"
#include "main/backend_status.hpp"
#include "main/run_events.hpp"
#include "main/shell_flags.hpp"
#include "main/sidecars.hpp"
#include "main/startup_sequence.hpp"
#include "support/headless_app.hpp"

using namespace corvane;
using corvane::testing::HeadlessApp;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> tree() {
  const char* path = std::getenv("CORVANE_TEST_TREE");
  if (!path || !fs::exists(fs::path(path) / "dist-bundle/bundle-manifest.json")) return std::nullopt;
  return fs::path(path);
}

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
  ~Isolated() { fs::remove_all(root); }
  fs::path logs() const { return root / "home/.local/share/com.orvinta.corvane/desktop-logs"; }
};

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
  const auto deadline = steady_clock::now() + limit;
  while (!probe()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

TEST(StartupSequence, CompleteStartReachesReadyWithEveryTimingPhaseInOrder) {
  auto resources = tree();
  if (!resources) GTEST_SKIP() << "CORVANE_TEST_TREE names no installation tree";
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
    EXPECT_EQ(phases.front(), "Checking the installation: Node.js and SQLite, required files, installed file integrity");
    EXPECT_EQ(phases.back(), "Ready");
    for (const char* expected : {"Installation verified", "Publishing installed integration record",
                                 "Installation checks passed; preparing data location", "Resolving app data location",
                                 "Preparing app configuration", "Selecting database", "Starting services",
                                 "Waiting for services"}) {
      EXPECT_NE(std::find(phases.begin(), phases.end(), expected), phases.end()) << expected;
    }
  }
  const std::string timing = read(isolated.logs() / "startup-timing.log");
  std::istringstream lines(timing);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "ms since the backend thread started, ms the phase took by itself, phase");
  std::vector<std::string> names;
  const std::regex sequential(" *\\d+  +\\d+  ([a-z-]+)");
  const std::regex parallel(" {7}  +\\d+  ([a-z-]+) \\(ran alongside the others\\)");
  while (std::getline(lines, line)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, sequential) || std::regex_match(line, match, parallel)) << line;
    names.push_back(match[1]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "node-resolve", "bundle-checks", "required-files", "node-and-sqlite", "bundle-manifest-hashes",
                       "install-record", "data-root-and-config", "database-choice", "spawn-controller",
                       "spawn-ui-server", "spawn-runner", "publish-endpoint", "controller-ready",
                       "workflow-admission", "backend-ready", "pellwick-engine"}));
  auto* api = h->app().try_state<ApiConfig>();
  ASSERT_TRUE(api);
  EXPECT_TRUE(std::regex_match(api->base, std::regex("http://127\\.0\\.0\\.1:\\d+")));

  // The exit path stops every child.
  h->app().request_exit(0);
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 0);
  std::lock_guard lock(h->app().try_state<SidecarHandle>()->mutex);
  EXPECT_TRUE(h->app().try_state<SidecarHandle>()->children.empty());
}

TEST(StartupSequence, ControllerWithoutRunnersEndsWithTheNotReadyDialog) {
  auto resources = tree();
  if (!resources) GTEST_SKIP() << "CORVANE_TEST_TREE names no installation tree";
  Isolated isolated(std::vector<std::pair<std::string, std::string>>{{"CORVANE_STANDIN_CONTROLLER_MODE", "no-runners"}});
  auto h = shell(*resources);
  const auto started = steady_clock::now();
  std::thread backend([&] { run_backend_startup(h->app()); });
  ASSERT_TRUE(wait_until([&] { return !h->backend().open_dialogs().empty(); }, seconds(60)));
  const auto waited = steady_clock::now() - started;
  auto dialog = h->backend().open_dialogs().at(0);
  EXPECT_GE(waited, seconds(19));
  EXPECT_EQ(dialog.title, "Corvane services are not ready");
  const std::regex text("Corvane controller startup timed out: .+\\. Startup details are in " + isolated.logs().string() +
                        "\\. Restart the app; if this continues, repair or reinstall Corvane\\.");
  EXPECT_TRUE(std::regex_match(dialog.message, text)) << dialog.message;
  h->backend().answer_dialog(0, true);
  backend.join();
  EXPECT_EQ(h->wait_for_exit(seconds(60)), 1);
  EXPECT_FALSE(fs::exists(isolated.logs() / "startup-timing.log"));
}

TEST(StartupSequence, AQuitDuringTheChecksStartsNoService) {
  auto resources = tree();
  if (!resources) GTEST_SKIP() << "CORVANE_TEST_TREE names no installation tree";
  Isolated isolated;
  auto h = shell(*resources);
  shutting_down().store(true);
  std::thread backend([&] { run_backend_startup(h->app()); });
  backend.join();
  std::lock_guard lock(h->app().try_state<SidecarHandle>()->mutex);
  EXPECT_TRUE(h->app().try_state<SidecarHandle>()->children.empty());
  EXPECT_FALSE(fs::exists(isolated.logs() / "startup-timing.log"));
  EXPECT_FALSE(fs::exists(isolated.logs() / "controller.log"));
}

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
  fs::create_directory_symlink(isolated.root / "real-data", isolated.root / "linked-data");
  const fs::path data = isolated.root / "linked-data";
  const fs::path journal = isolated.root / "journal.jsonl";
  ::setenv("CORVANE_DATA_ROOT", data.c_str(), 1);
  ::setenv("CORVANE_STANDIN_JOURNAL", journal.c_str(), 1);
  auto h = shell(*resources);
  std::thread backend([&] { run_backend_startup(h->app()); });
  backend.join();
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
  EXPECT_EQ(starts, 3);
}
