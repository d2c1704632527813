#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "lumvale_paths/endpoint_records.hpp"
#include "main/engine/engine_commands.hpp"
#include "main/engine/engine_port.hpp"
#include "main/engine/engine_supervisor.hpp"
#include "main/commands/ipc_dispatcher.hpp"
#include "main/shared/shell_flags.hpp"
#include "main/services/sidecars.hpp"
#include "platform/crypto.hpp"
#include "support/headless_app.hpp"
#include "support/loopback_listener.hpp"
#include "support/temp_folder.hpp"

using namespace corvane;
using corvane::testing::free_loopback_port;
using corvane::testing::LoopbackListener;
using corvane::testing::HeadlessApp;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A file that cannot be opened gives an empty string, so the journal and the log can be polled
// before the engine has created them.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// An output stream does not create folders, so the parents are made first. Truncation makes each
// call replace the earlier content, which the table-driven record tests rely on.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The probe runs before the deadline is looked at, so a condition that already holds returns
// without a sleep, and one that comes true during the last 50 ms sleep still counts. The steady
// clock keeps the limit independent of changes to the system time.
template <typename P>
bool wait_until(P probe, std::chrono::seconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!probe()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

using Env = std::vector<std::pair<std::string, std::string>>;

// Its own HOME and XDG folders, an engine port of its own, a journal, and an engine
// executable: the stand-in under the machine's node with the bundled modules.
struct EngineWorld {
  // Declared first because the paths below are built from it in their own initialisers, which run
  // in declaration order.
  corvane::testing::TempFolder folder;
  std::uint16_t port = free_loopback_port();
  fs::path journal = folder / "journal.jsonl";
  fs::path data = folder / "data";
  fs::path logs = folder / "data/desktop-logs";
  fs::path exe = folder / "install/dist-bundle/pellwick/pellwick-engine";

  // Sets up the environment before any shell exists, since the paths and the port are looked up
  // through these variables. The caller's pairs are applied last and so win over the defaults set
  // here.
  explicit EngineWorld(Env env = {}) {
    ::setenv("HOME", (folder / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "home/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (folder / "home/.config").c_str(), 1);
    ::setenv("PELLWICK_ENGINE_PORT", std::to_string(port).c_str(), 1);
    ::setenv("CORVANE_STANDIN_JOURNAL", journal.c_str(), 1);
    // An earlier test in the same process may have left these set, for example the never-listen
    // mode. They have to be cleared before the loop over env, which may set them again on purpose.
    for (const char* name :
         {"PELLWICK_SELDANE_URL", "CORVANE_STANDIN_PELLWICK_ENGINE_MODE", "CORVANE_STANDIN_PELLWICK_ENGINE_DELAY_MS"}) {
      ::unsetenv(name);
    }
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    // Checked up front so that a machine without the bundle stops here with a clear message,
    // instead of each launch timing out on an engine that cannot load its modules.
    if (!fs::exists(fs::path(CORVANE_BUNDLE_NODE_MODULES) / "ws")) {
      throw std::runtime_error("no ws module in " CORVANE_BUNDLE_NODE_MODULES " (scripts/make-bundle installs it)");
    }
    // The stand-in stays beside its shared library in the source tree.
    write_text(exe, std::string("#!/bin/sh\nNODE_PATH='") + CORVANE_BUNDLE_NODE_MODULES + "' exec node '" +
                        CORVANE_SOURCE_DIR + "/standins/pellwick-engine/engine.cjs' \"$@\"\n");
    // A freshly written file has no execute permission, and the supervisor runs this path as a
    // program. The script's exec lets node take over the shell's process, so the pid the
    // supervisor holds is the engine's own.
    fs::permissions(exe, fs::perms::owner_all);
    // The logs folder lies inside the data folder, so this one call also creates the data folder,
    // in which the engine is expected to run.
    fs::create_directories(logs);
  }
  // One test raises this process-wide flag, and a launch made while it is raised ends its engine
  // again. Lowering it here keeps that from reaching the next test.
  ~EngineWorld() { shutting_down().store(false); }

  // Built anew on each call, so a test can change its copy, as the spawn failure test does with
  // exe_path.
  EngineLaunchConfig config() const { return {exe, data, "http://127.0.0.1:4100", "controller-token", logs}; }

  // Follows from the XDG_DATA_HOME set in the constructor, and is where the supervisor publishes
  // the endpoint of its engine.
  fs::path record() const { return folder / "home/.local/share/Lumvale/pellwick-endpoint.json"; }

  // Picks the journal lines with the given event, in the order they were written. With a start
  // line, a listening line and a half-written third line, asking for "start" gives one entry.
  std::vector<json> journal_of(const std::string& event) const {
    std::vector<json> found;
    std::istringstream lines(read_text(journal));
    std::string line;
    while (std::getline(lines, line)) {
      // Parsing without exceptions turns a line the engine is still writing into a discarded
      // value. The is_object check then drops it, and has to come first because value() throws on
      // anything but an object.
      auto entry = json::parse(line, nullptr, false);
      if (entry.is_object() && entry.value("event", "") == event) found.push_back(entry);
    }
    return found;
  }

  std::string log() const { return read_text(logs / "wendrel-engine.log"); }
};

// A headless shell whose engine, if one is left running, is killed and waited for before
// the test's folder goes.
class EngineShell : public HeadlessApp {
 public:
  // Leaving out EngineLaunch gives a shell in which try_state finds no engine state, the case in
  // which the supervisor must refuse to launch.
  explicit EngineShell(bool with_engine_state)
      : HeadlessApp([&](fw::AppBuilder& builder) {
          builder.manage(std::make_shared<SidecarHandle>());
          if (with_engine_state) builder.manage(std::make_shared<EngineLaunch>());
          builder.invoke_handler(dispatch_ipc_command);
        }) {}
  // Cleans up after a test that ended early or left its engine running; otherwise the process
  // would outlive the test and could keep writing into a folder that is being removed.
  ~EngineShell() {
    auto* engine = app().try_state<EngineLaunch>();
    if (engine == nullptr) return;
    std::shared_ptr<ChildProcess> child;
    {
      // The lock covers only the copy of the pointer. The kill and the wait, up to 15 seconds, run
      // without it, and the copy keeps the ChildProcess alive even if the state drops its own.
      std::lock_guard lock(engine->child_lock);
      child = engine->child;
    }
    if (!child) return;
    (void)child->kill();
    // The result is ignored on purpose: a destructor has no assertion to fail, and the limit keeps
    // teardown from hanging.
    wait_until([&] { return child->has_exited(); });
  }
};

// Returns a shell that is already started. Held by a local variable, it is destroyed at the end of
// the test's scope, before the world declared above it.
std::unique_ptr<EngineShell> shell(bool with_engine_state = true) {
  auto h = std::make_unique<EngineShell>(with_engine_state);
  h->start();
  return h;
}

// Only for shells built with engine state: try_state gives null otherwise, and the result is
// dereferenced unchecked.
EngineLaunch& engine_of(EngineShell& h) { return *h.app().try_state<EngineLaunch>(); }

// Gives -1 when the state holds no child. A caller that sends a signal to the result must first
// make sure an engine was started, because kill takes -1 as every process it may signal.
int engine_pid(EngineShell& h) {
  std::lock_guard lock(engine_of(h).child_lock);
  return engine_of(h).child ? engine_of(h).child->pid() : -1;
}

// Folds success and failure into one string, so a single comparison covers both: a failure "no"
// reads "error: no". The JSON is compared as text, so key order and null against absent both
// matter.
std::string text(const Result<fw::Json>& reply) { return reply ? reply->dump() : "error: " + reply.error(); }

std::string status_text(const EngineStatus& status) { return engine_status_json(status).dump(); }

}  // namespace

// The list starts with two fixed entries, and then each of the 15 keys appears twice, first with
// the PELLWICK_ prefix and then with WENDREL_, which makes 32 entries.
TEST(EngineSupervisor, EnvironmentHoldsEveryKeyUnderBothNamesInOrder) {
  const EngineLaunchConfig config{"/opt/corvane/dist-bundle/pellwick/pellwick-engine", "/data", "http://127.0.0.1:4100",
                                  "tok", "/data/desktop-logs"};
  const auto variables = pellwick_engine_variables(config, 9123, "http://127.0.0.1:9090");
  // Prefixes are added even to keys that already carry a name, so PELLWICK_PORT also becomes
  // PELLWICK_PELLWICK_PORT and WENDREL_PELLWICK_PORT.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"PRODUCTION", "1"},
      {"KEYRING_SERVICE", "com.orvinta.lumvale"},
      {"DOCS_ROOT", "/opt/corvane/dist-bundle/pellwick/integrations"},
      {"LOCK_PATH", "/data/wendrel/engine.lock"},
      {"EMBEDDINGS_DB", "/data/wendrel/embeddings.sqlite3"},
      {"ACTIVITY_DB", "/data/wendrel/activity.sqlite3"},
      {"PRIVACY_DB", "/data/wendrel/privacy.sqlite3"},
      {"GENERATION_SETTINGS_DB", "/data/wendrel/generation-settings.sqlite3"},
      {"CORVANE_CONTROLLER_URL", "http://127.0.0.1:4100"},
      {"CORVANE_CONTROLLER_TOKEN", "tok"},
      {"PORT", "9123"},
      {"ENGINE_PORT", "9123"},
      {"PELLWICK_PORT", "9123"},
      {"WENDREL_PORT", "9123"},
      {"SELDANE_URL", "http://127.0.0.1:9090"},
  };
  EnvironmentList expected = {{"CORVANE_PARENT_PID", std::to_string(::getpid())}, {"LUMVALE_MODE", "installed"}};
  for (const auto& [key, value] : keys) {
    expected.emplace_back("PELLWICK_" + key, value);
    expected.emplace_back("WENDREL_" + key, value);
  }
  EXPECT_EQ(variables, expected);
  // An executable without a folder has its documents under ".".
  const auto bare = pellwick_engine_variables({"pellwick-engine", "/data", "", "", ""}, 1, "");
  // Index 6 follows from the order: two fixed entries, two for PRODUCTION and two for
  // KEYRING_SERVICE come before the first DOCS_ROOT.
  EXPECT_EQ(bare[6], (std::pair<std::string, std::string>{"PELLWICK_DOCS_ROOT", "./integrations"}));
}

TEST(EngineSupervisor, SeldaneUrlComesFromTheVariableThenALoopbackRecordThenTheDefault) {
  corvane::testing::TempFolder folder;
  ::setenv("XDG_DATA_HOME", (folder / "share").c_str(), 1);
  const fs::path record = folder / "share/Lumvale/seldane-endpoint.json";
  struct Case {
    const char* variable;  // nullptr: unset
    const char* record;    // nullptr: no file
    const char* expected;
  };
  // Blank space around either value is trimmed, so a variable of only spaces counts as unset and
  // the record is asked. A plus sign before the port is accepted and kept, while a trailing slash
  // or the name localhost sends the answer back to port 9090.
  const Case cases[] = {
      {" http://seldane.test:1 ", nullptr, "http://seldane.test:1"},
      {"   ", R"({"baseUrl":" http://127.0.0.1:7000 "})", "http://127.0.0.1:7000"},
      {nullptr, R"({"baseUrl":"http://127.0.0.1:+7000"})", "http://127.0.0.1:+7000"},
      {nullptr, R"({"baseUrl":"http://127.0.0.1:7000/"})", "http://127.0.0.1:9090"},
      {nullptr, R"({"baseUrl":"http://localhost:7000"})", "http://127.0.0.1:9090"},
      {nullptr, R"({"baseUrl":"http://127.0.0.1:0"})", "http://127.0.0.1:9090"},
      {nullptr, R"({"baseUrl":7000})", "http://127.0.0.1:9090"},
      {nullptr, "not json", "http://127.0.0.1:9090"},
      {nullptr, nullptr, "http://127.0.0.1:9090"},
  };
  for (const auto& c : cases) {
    if (c.variable) {
      ::setenv("PELLWICK_SELDANE_URL", c.variable, 1);
    } else {
      ::unsetenv("PELLWICK_SELDANE_URL");
    }
    // The record of the previous row has to go, or a row without one would read it. The error code
    // overload keeps a failed removal from throwing.
    std::error_code ignored;
    fs::remove(record, ignored);
    if (c.record) write_text(record, c.record);
    EXPECT_EQ(seldane_url(), c.expected) << (c.record ? c.record : "(no record)");
  }
}

// Adds one source at a time, from the weakest to the strongest: the built-in 8767, the saved 9300,
// the variable's 9400 and at last the endpoint record.
TEST(EngineSupervisor, DiscoveryPortComesFromALoopbackEndpointRecordElseTheEffectivePort) {
  corvane::testing::TempFolder folder;
  ::setenv("XDG_DATA_HOME", (folder / "share").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  ::unsetenv("PELLWICK_ENGINE_PORT");
  const fs::path record = folder / "share/Lumvale/pellwick-endpoint.json";
  EXPECT_EQ(pellwick_discovery_port(), 8767);
  // Without a usable record, discovery looks where a launch would: the variable, then the
  // saved port, and only then 8767.
  ASSERT_TRUE(save_pellwick_port(folder / "config/corvane", 9300));
  EXPECT_EQ(pellwick_discovery_port(), 9300);
  ::setenv("PELLWICK_ENGINE_PORT", " 9400 ", 1);
  EXPECT_EQ(pellwick_discovery_port(), 9400);
  // The variable stays at 9400 throughout, so 9400 means the record was turned down. "+09001" is
  // read as the decimal number 9001, but a space before the digits, port 0 and 70000, which is
  // above 65535, are not accepted.
  const std::pair<const char*, std::uint16_t> cases[] = {
      {R"({"baseUrl":"http://127.0.0.1:9001"})", 9001},
      {R"({"baseUrl":"http://127.0.0.1:+09001"})", 9001},
      {R"({"baseUrl":"http://localhost:9001"})", 9400},
      {R"({"baseUrl":"http://127.0.0.1:9001/"})", 9400},
      {R"({"baseUrl":"http://127.0.0.1: 9001"})", 9400},
      {R"({"baseUrl":"http://127.0.0.1:0"})", 9400},
      {R"({"baseUrl":"http://127.0.0.1:70000"})", 9400},
      {R"(["http://127.0.0.1:9001"])", 9400},
      {"{", 9400},
  };
  for (const auto& [text, expected] : cases) {
    write_text(record, text);
    EXPECT_EQ(pellwick_discovery_port(), expected) << text;
    // The status made without a health reply uses the same port, so its host address has to move
    // together with the discovery port.
    EXPECT_EQ(pellwick_engine_status(std::nullopt).host_url,
              "ws://127.0.0.1:" + std::to_string(expected) + "/pellwick/v1/host");
  }
  ::unsetenv("PELLWICK_ENGINE_PORT");
  ::unsetenv("XDG_CONFIG_HOME");
}

// Two questions are judged apart: available needs healthy to be the boolean true, and compatible
// also needs protocol to be the integer 1. An unhealthy reply keeps its protocol in the record,
// but its reason speaks of health.
TEST(EngineSupervisor, HealthRepliesAreJudgedIntoTheStatusRecord) {
  const std::string host = R"("host_url":"ws://127.0.0.1:9001/pellwick/v1/host","foreign_engine":false})";
  // Values of the wrong type become null instead of being converted: protocol 1.0 and -1 and
  // version 7 all read as absent, and the string "true" is not healthy. A reply that is no object
  // has no fields at all.
  const std::pair<std::optional<json>, std::string> cases[] = {
      {std::nullopt, R"({"available":false,"compatible":false,"version":null,"protocol":null,)"
                     R"("reason":"Pellwick engine is not responding on localhost:9001",)" +
                         host},
      {json::parse(R"({"healthy":true,"protocol":1,"version":"2.0"})"),
       R"({"available":true,"compatible":true,"version":"2.0","protocol":1,"reason":null,)" + host},
      {json::parse(R"({"healthy":true,"protocol":2,"version":"x"})"),
       R"({"available":true,"compatible":false,"version":"x","protocol":2,)"
       R"J("reason":"Pellwick protocol mismatch (expected 1)",)J" +
           host},
      {json::parse(R"({"healthy":true,"protocol":1.0})"),
       R"({"available":true,"compatible":false,"version":null,"protocol":null,)"
       R"J("reason":"Pellwick protocol mismatch (expected 1)",)J" +
           host},
      {json::parse(R"({"healthy":true,"protocol":-1,"version":7})"),
       R"({"available":true,"compatible":false,"version":null,"protocol":null,)"
       R"J("reason":"Pellwick protocol mismatch (expected 1)",)J" +
           host},
      {json::parse(R"({"healthy":false,"protocol":1})"),
       R"({"available":false,"compatible":false,"version":null,"protocol":1,)"
       R"("reason":"Pellwick engine health check did not report healthy",)" +
           host},
      {json::parse(R"({"healthy":"true","protocol":1})"),
       R"({"available":false,"compatible":false,"version":null,"protocol":1,)"
       R"("reason":"Pellwick engine health check did not report healthy",)" +
           host},
      {json::parse(R"([true])"), R"({"available":false,"compatible":false,"version":null,"protocol":null,)"
                                 R"("reason":"Pellwick engine health check did not report healthy",)" +
                                     host},
  };
  for (const auto& [reply, expected] : cases) {
    EXPECT_EQ(status_text(engine_status_for(reply, 9001)), expected) << (reply ? reply->dump() : "no reply");
  }
}

// Follows one engine through its whole life: launch, environment, record, a second launch,
// discovery, stop and a second stop.
TEST(EngineSupervisor, LaunchStartsOneEngineOnTheEffectivePortAndStopEndsIt) {
  EngineWorld world;
  auto h = shell();
  store_engine_launch_config(h->app(), world.config());
  const auto outcome = launch_pellwick_engine(h->app());
  ASSERT_EQ(outcome.kind, EngineLaunchOutcome::Kind::Started) << outcome.error;
  EXPECT_EQ(outcome.port, world.port);
  ASSERT_TRUE(wait_until([&] { return !world.journal_of("listening").empty(); })) << world.log();
  EXPECT_EQ(world.journal_of("listening")[0]["port"], world.port);

  const json start = world.journal_of("start").at(0);
  EXPECT_EQ(start["cwd"], world.data.string());
  const json& env = start["env"];
  const std::string port = std::to_string(world.port);
  // A sample of the doubled names: PORT under both prefixes, ENGINE_PORT under the first, and
  // WENDREL_PORT under the second, which gives WENDREL_WENDREL_PORT.
  for (const char* name : {"PELLWICK_PORT", "WENDREL_PORT", "PELLWICK_ENGINE_PORT", "WENDREL_WENDREL_PORT"}) {
    EXPECT_EQ(env[name], port) << name;
  }
  EXPECT_EQ(env["CORVANE_PARENT_PID"], std::to_string(::getpid()));
  EXPECT_EQ(env["LUMVALE_MODE"], "installed");
  EXPECT_EQ(env["PELLWICK_CORVANE_CONTROLLER_TOKEN"],
            "sha256:" + to_lower_hex(sha256(std::string_view("controller-token"))));

  // The record, 0600, names the same port.
  const json record = json::parse(read_text(world.record()));
  EXPECT_EQ(record["baseUrl"], "http://127.0.0.1:" + port);
  EXPECT_EQ(record["hostUrl"], "ws://127.0.0.1:" + port + "/pellwick/v1/host");
  // The pid is that of the shell, here the test process, not that of the engine. The supervisor
  // can tell its own record from another program's by it.
  EXPECT_EQ(record["pid"], ::getpid());
  EXPECT_EQ(fs::status(world.record()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(running_engine_port(h->app()), world.port);

  // A second launch while an engine is held must not spawn; the journal still showing one start
  // proves it.
  EXPECT_EQ(launch_pellwick_engine(h->app()).kind, EngineLaunchOutcome::Kind::AlreadyRunning);
  EXPECT_EQ(world.journal_of("start").size(), 1u);

  const std::string healthy = R"({"available":true,"compatible":true,"version":"0.0.0-standin","protocol":1,)"
                              R"("reason":null,"host_url":"ws://127.0.0.1:)" +
                              port + R"(/pellwick/v1/host","foreign_engine":false})";
  // Discovery is answered for a window other than main as well, and the older-style command name
  // gives the same reply.
  EXPECT_EQ(text(h->invoke("any-window", "discover_pellwick_engine", {}, false)), healthy);
  EXPECT_EQ(text(h->invoke("main", "discover_wendrel_engine")), healthy);

  ASSERT_TRUE(stop_pellwick_engine(h->app()));
  // Asserted without waiting: once stop has returned, the port must already be free for a new
  // launch.
  EXPECT_FALSE(probe_loopback_port(world.port));
  EXPECT_FALSE(fs::exists(world.record()));
  EXPECT_FALSE(engine_of(*h).managed.load());
  EXPECT_EQ(running_engine_port(h->app()), std::nullopt);
  // The exit line may reach the log after stop has returned, so it is polled. It holds no number
  // because a process ended by a signal has no exit code.
  ASSERT_TRUE(wait_until([&] { return world.log().find("[exited: code None]\n") != std::string::npos; }));
  // Stopping again does nothing.
  EXPECT_TRUE(stop_pellwick_engine(h->app()));
}

TEST(EngineSupervisor, ABusyPortLeavesTheEngineUnstartedAndOnlyOurOwnRecordIsRemoved) {
  EngineWorld world;
  // Takes the engine's port before the launch, so the launch meets a listener that this shell does
  // not own.
  LoopbackListener holder(world.port);
  auto h = shell();
  store_engine_launch_config(h->app(), world.config());

  publish_pellwick_endpoint(world.port);  // a stale record of our own
  auto outcome = launch_pellwick_engine(h->app());
  EXPECT_EQ(outcome.kind, EngineLaunchOutcome::Kind::PortBusy);
  EXPECT_FALSE(fs::exists(world.record()));
  EXPECT_TRUE(engine_of(*h).foreign_engine.load());
  EXPECT_FALSE(engine_of(*h).managed.load());

  // Names pid 1 instead of this process, which makes it another program's record. It must survive
  // byte for byte, both a failed launch and a stop.
  const std::string foreign = R"({"baseUrl":"http://127.0.0.1:)" + std::to_string(world.port) + R"(","pid":1})";
  write_text(world.record(), foreign);
  EXPECT_EQ(launch_pellwick_engine(h->app()).kind, EngineLaunchOutcome::Kind::PortBusy);
  EXPECT_EQ(read_text(world.record()), foreign);
  EXPECT_TRUE(world.journal_of("start").empty());
  // The holder answers no health request; discovery says so and that the port is foreign.
  const auto status = engine_status_json(discover_engine(h->app()));
  EXPECT_EQ(status["available"], false);
  EXPECT_EQ(status["foreign_engine"], true);
  // Stopping an engine this shell never started leaves the other record alone.
  EXPECT_TRUE(stop_pellwick_engine(h->app()));
  EXPECT_EQ(read_text(world.record()), foreign);
}

// Covers two ways to lack a configuration: the state exists but nothing was stored in it, and
// there is no state, so the stored configuration has nowhere to go.
TEST(EngineSupervisor, WithoutConfigurationOrStateNothingIsLaunched) {
  EngineWorld world;
  auto h = shell();
  EXPECT_EQ(launch_pellwick_engine(h->app()).kind, EngineLaunchOutcome::Kind::NotConfigured);
  auto bare = shell(false);
  store_engine_launch_config(bare->app(), world.config());
  EXPECT_EQ(launch_pellwick_engine(bare->app()).kind, EngineLaunchOutcome::Kind::NotConfigured);
  EXPECT_EQ(discover_engine(bare->app()).foreign_engine, false);
  EXPECT_TRUE(world.journal_of("start").empty());
  EXPECT_EQ(find_pellwick_engine_exe(world.folder / "nowhere"), std::nullopt);
  EXPECT_EQ(find_pellwick_engine_exe(world.folder / "install"), world.exe);
  // The second place counts when the first is missing.
  const fs::path wendrel = world.folder / "other/dist-bundle/wendrel/wendrel-engine";
  // An empty file without execute permission is enough, so the search looks only at whether the
  // file is there.
  write_text(wendrel, "");
  EXPECT_EQ(find_pellwick_engine_exe(world.folder / "other"), wendrel);
}

TEST(EngineSupervisor, ASpawnFailureIsReportedAndRemovesOurRecord) {
  EngineWorld world;
  auto h = shell();
  auto config = world.config();
  // The folder exists but the program does not, so the launch gets past the configuration and port
  // checks and fails at running it.
  config.exe_path = world.folder / "missing-engine";
  store_engine_launch_config(h->app(), config);
  // Published by hand so that there is certainly a record for the failure path to remove.
  publish_pellwick_endpoint(world.port);
  const auto outcome = launch_pellwick_engine(h->app());
  ASSERT_EQ(outcome.kind, EngineLaunchOutcome::Kind::Failed);
  EXPECT_EQ(outcome.error, "could not run " + config.exe_path.string() + ": No such file or directory");
  EXPECT_FALSE(fs::exists(world.record()));
  EXPECT_FALSE(engine_of(*h).managed.load());
}

TEST(EngineSupervisor, StoppingKillsTheWholeProcessGroupSoTheChildrensSocketsClose) {
  EngineWorld world(Env{{"CORVANE_STANDIN_PELLWICK_ENGINE_MODE", "keep-port-child"}});
  auto h = shell();
  store_engine_launch_config(h->app(), world.config());
  ASSERT_EQ(launch_pellwick_engine(h->app()).kind, EngineLaunchOutcome::Kind::Started);
  ASSERT_TRUE(wait_until([&] { return !world.journal_of("port-child").empty(); })) << world.log();
  // Read before the stop, while the journal's process is certainly the one meant.
  const int child = world.journal_of("port-child")[0]["childPid"];
  ASSERT_TRUE(stop_pellwick_engine(h->app()));
  EXPECT_FALSE(probe_loopback_port(world.port));
  // Signal 0 delivers nothing and only asks whether the pid exists. A killed process stays visible
  // until its parent collects it, so the answer is polled.
  EXPECT_TRUE(wait_until([&] { return ::kill(child, 0) != 0; }));
}

TEST(EngineSupervisor, ARefusedKillKeepsTheEngineSoALaterStopCanEndIt) {
  EngineWorld world;
  auto h = shell();
  store_engine_launch_config(h->app(), world.config());
  ASSERT_EQ(launch_pellwick_engine(h->app()).kind, EngineLaunchOutcome::Kind::Started);
  ASSERT_TRUE(wait_until([&] { return probe_loopback_port(world.port); }));

  // The second argument stands in for the kill itself, which allows a refusal to be staged while
  // the real engine goes on running.
  auto refused = stop_pellwick_engine(h->app(), [](ChildProcess&) -> Status { return fail("not permitted"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Could not stop the Pellwick engine: not permitted");
  // A refused stop must change nothing: the flag, the port, the record and the child all stay,
  // because the later stop needs them to find the engine.
  EXPECT_TRUE(engine_of(*h).managed.load());
  EXPECT_EQ(running_engine_port(h->app()), world.port);
  EXPECT_TRUE(fs::exists(world.record()));
  EXPECT_GT(engine_pid(*h), 0);

  ASSERT_TRUE(stop_pellwick_engine(h->app()));
  EXPECT_FALSE(probe_loopback_port(world.port));
  EXPECT_FALSE(fs::exists(world.record()));
}

// Stages a shell exit that overlaps a launch. Without the check after the spawn, the engine would
// be left running with nobody to stop it.
TEST(EngineSupervisor, ALaunchThatEndsAfterAnExitRequestEndsItsEngineAgain) {
  EngineWorld world;
  auto h = shell();
  store_engine_launch_config(h->app(), world.config());
  shutting_down().store(true);
  const auto outcome = launch_pellwick_engine(h->app());
  EXPECT_EQ(outcome.kind, EngineLaunchOutcome::Kind::Failed);
  EXPECT_FALSE(engine_of(*h).managed.load());
  EXPECT_EQ(engine_pid(*h), -1);
  EXPECT_EQ(running_engine_port(h->app()), std::nullopt);
  EXPECT_FALSE(fs::exists(world.record()));
  // The exit line shows that a process was really spawned and then ended, not that the launch was
  // refused beforehand.
  EXPECT_TRUE(wait_until([&] { return world.log().find("[exited: code None]\n") != std::string::npos; }));
}

// A crash does not clear the supervisor's state. Launch still answers AlreadyRunning for the dead
// engine, so restart_engine is the way to a new one.
TEST(EngineSupervisor, RestartAfterACrashStartsAFreshEngine) {
  EngineWorld world;
  auto h = shell();
  store_engine_launch_config(h->app(), world.config());
  ASSERT_EQ(launch_pellwick_engine(h->app()).kind, EngineLaunchOutcome::Kind::Started);
  ASSERT_TRUE(wait_until([&] { return probe_loopback_port(world.port); }));
  const int first = engine_pid(*h);
  ::kill(first, SIGKILL);
  // The kill takes effect a little later, and discovery would still find a healthy engine before
  // the port closes.
  ASSERT_TRUE(wait_until([&] { return !probe_loopback_port(world.port); }));
  const auto crashed = discover_engine(h->app());
  EXPECT_EQ(crashed.reason, "Pellwick engine is not responding on localhost:" + std::to_string(world.port));
  // Nothing restarts it by itself.
  EXPECT_EQ(launch_pellwick_engine(h->app()).kind, EngineLaunchOutcome::Kind::AlreadyRunning);

  // The returned status is checked with no wait in between, so restart has to hold its answer
  // until the new engine responds.
  const auto restarted = restart_engine(h->app());
  EXPECT_TRUE(restarted.available);
  EXPECT_TRUE(restarted.compatible);
  EXPECT_NE(engine_pid(*h), first);
  // One start from the first launch and one from the restart; the launch answered with
  // AlreadyRunning added none.
  EXPECT_EQ(world.journal_of("start").size(), 2u);
}

// Each half has its own scope, so the first shell and world are gone before the second world sets
// the environment again.
TEST(EngineSupervisor, RestartWaitsForAnEngineThatListensLateAndGivesUpOnOneThatNeverDoes) {
  {
    EngineWorld world(Env{{"CORVANE_STANDIN_PELLWICK_ENGINE_MODE", "listen-after"},
                          {"CORVANE_STANDIN_PELLWICK_ENGINE_DELAY_MS", "1500"}});
    auto h = shell();
    store_engine_launch_config(h->app(), world.config());
    EXPECT_TRUE(restart_engine(h->app()).available);
    stop_all_sidecars(h->app());
  }
  {
    EngineWorld world(Env{{"CORVANE_STANDIN_PELLWICK_ENGINE_MODE", "never-listen"}});
    auto h = shell();
    store_engine_launch_config(h->app(), world.config());
    const auto status = restart_engine(h->app());
    EXPECT_FALSE(status.available);
    EXPECT_EQ(status.reason, "Pellwick engine is not responding on localhost:" + std::to_string(world.port));
    // Giving up on the wait does not give up the process: the engine stays managed, so it can
    // still be stopped.
    EXPECT_TRUE(engine_of(*h).managed.load());
    stop_all_sidecars(h->app());
  }
}

TEST(EngineSupervisor, TheExitPathStopsTheEngineAndKeepsTheForeignFlag) {
  EngineWorld world;
  auto h = shell();
  store_engine_launch_config(h->app(), world.config());
  ASSERT_EQ(launch_pellwick_engine(h->app()).kind, EngineLaunchOutcome::Kind::Started);
  ASSERT_TRUE(wait_until([&] { return probe_loopback_port(world.port); }));
  // Raised by hand, although the engine is our own, to show that the exit path leaves this flag as
  // it finds it.
  engine_of(*h).foreign_engine.store(true);
  stop_all_sidecars(h->app());
  EXPECT_FALSE(engine_of(*h).managed.load());
  EXPECT_TRUE(engine_of(*h).foreign_engine.load());
  EXPECT_EQ(running_engine_port(h->app()), std::nullopt);
  EXPECT_FALSE(fs::exists(world.record()));
  // Polled, unlike after stop_pellwick_engine: the exit path need not wait for the port to close.
  EXPECT_TRUE(wait_until([&] { return !probe_loopback_port(world.port); }));
}

// Goes through the command layer in order: decoding, range, port in use, environment override, and
// then saving and resetting.
TEST(EngineCommands, PortCommandsDecodeCheckAndSave) {
  EngineWorld world;
  ::unsetenv("PELLWICK_ENGINE_PORT");
  auto h = shell();
  const std::string settings_folder = (world.folder / "home/.config/corvane").string();

  // 70000 does not fit into 16 bits and a string is not converted, so both fail while the
  // arguments are decoded. Port 80 decodes well and is turned down only by the range check.
  EXPECT_EQ(text(h->invoke("main", "set_pellwick_engine_port", {{"port", 70000}})),
            "error: invalid args `port` for command `set_pellwick_engine_port`: invalid value: integer `70000`, "
            "expected u16");
  EXPECT_EQ(text(h->invoke("main", "set_pellwick_engine_port", {{"port", "8767"}})),
            "error: invalid args `port` for command `set_pellwick_engine_port`: invalid type: string \"8767\", "
            "expected u16");
  EXPECT_EQ(text(h->invoke("main", "set_pellwick_engine_port")),
            "error: command set_pellwick_engine_port missing required key port");
  EXPECT_EQ(text(h->invoke("main", "set_pellwick_engine_port", {{"port", 80}})),
            "error: The Pellwick engine port must be between 1024 and 65535 (got 80).");
  // None of the refused calls may have written anything.
  EXPECT_EQ(saved_pellwick_port(settings_folder), std::nullopt);

  LoopbackListener holder;
  const auto busy = text(h->invoke("main", "set_pellwick_engine_port", {{"port", holder.port}}));
  // Only the beginning is compared, since what follows the bracket depends on the machine and the
  // program found there.
  EXPECT_EQ(busy.find("error: Port " + std::to_string(holder.port) +
                      " (Corvane's Pellwick engine) is already in use by another program ("),
            0u)
      << busy;

  // The engine this shell runs may hold its own port.
  ASSERT_TRUE(save_pellwick_port(settings_folder, world.port));
  // The variable is unset here, so the launch takes its port from the settings saved just above.
  store_engine_launch_config(h->app(), world.config());
  ASSERT_EQ(launch_pellwick_engine(h->app()).kind, EngineLaunchOutcome::Kind::Started);
  ASSERT_TRUE(wait_until([&] { return probe_loopback_port(world.port); }));
  const std::string running = std::to_string(world.port);
  EXPECT_EQ(text(h->invoke("main", "set_pellwick_engine_port", {{"port", world.port}})),
            R"({"current":)" + running + R"(,"saved":)" + running +
                R"(,"default":8767,"envOverride":false,"running":)" + running + "}");
  // Saving does not move a running engine: current and saved change to the new port while running
  // keeps the old one until the next launch.
  const std::uint16_t next = free_loopback_port();
  EXPECT_EQ(text(h->invoke("main", "set_pellwick_engine_port", {{"port", next}})),
            R"({"current":)" + std::to_string(next) + R"(,"saved":)" + std::to_string(next) +
                R"(,"default":8767,"envOverride":false,"running":)" + running + "}");

  ::setenv("PELLWICK_ENGINE_PORT", "9999", 1);
  const std::string refused =
      "error: PELLWICK_ENGINE_PORT is set in the environment; change it there to configure the Pellwick port.";
  // While the variable holds a usable port, a saved value would have no effect, so both set and
  // reset refuse and the saved port stays. A value such as "abc" does not count as an override, as
  // the reply further down shows.
  EXPECT_EQ(text(h->invoke("main", "set_pellwick_engine_port", {{"port", 9000}})), refused);
  EXPECT_EQ(text(h->invoke("main", "reset_pellwick_engine_port")), refused);
  EXPECT_EQ(saved_pellwick_port(settings_folder), next);
  ::setenv("PELLWICK_ENGINE_PORT", "abc", 1);
  EXPECT_EQ(text(h->invoke("main", "get_pellwick_port_settings")),
            R"({"current":)" + std::to_string(next) + R"(,"saved":)" + std::to_string(next) +
                R"(,"default":8767,"envOverride":false,"running":)" + running + "}");

  // The engine has to be gone for the replies below to show running as null.
  stop_all_sidecars(h->app());
  // The default port is fixed and may be taken on the machine at hand, in which case the replies
  // below could not be expected.
  if (probe_loopback_port(kDefaultPellwickPort)) GTEST_SKIP() << "something on this machine listens on 8767";
  EXPECT_EQ(text(h->invoke("main", "reset_pellwick_engine_port")),
            R"({"current":8767,"saved":null,"default":8767,"envOverride":false,"running":null})");
  // A reset with nothing saved succeeds too and gives the same reply.
  EXPECT_EQ(text(h->invoke("main", "reset_pellwick_engine_port")),
            R"({"current":8767,"saved":null,"default":8767,"envOverride":false,"running":null})");
}

TEST(EngineCommands, WithoutASettingsFolderSavingIsRefused) {
  EngineWorld world;
  ::unsetenv("PELLWICK_ENGINE_PORT");
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  auto h = shell();
  // The port is valid and free, so the missing settings folder is the only reason left to refuse.
  EXPECT_EQ(text(h->invoke("main", "set_pellwick_engine_port", {{"port", free_loopback_port()}})),
            "error: Could not find the Corvane settings folder.");
  // Reading needs no folder: without one, nothing counts as saved and the default applies.
  EXPECT_EQ(text(h->invoke("main", "get_pellwick_port_settings")),
            R"({"current":8767,"saved":null,"default":8767,"envOverride":false,"running":null})");
}
