/*
 * Starts the real service commands against small Node scripts and checks what reached them and
 * what was logged. The fixture builds a temporary install and data folder; a test then sets
 * environment variables, launches, waits for the logs, and only afterwards reads the journals the
 * scripts left behind. The sidecar handle, shared with the launching code, is read under its
 * mutex. The remaining tests call the output pump, the path conversions and the device id
 * functions directly, without launching services.
 */
#include "main/services/service_launch.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "main/services/sidecars.hpp"
#include "service_launch/process_probe.hpp"
#include "support/headless_app.hpp"
#include "support/process_tree.hpp"
#include "user_config/llama_server_env.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using testing::drain;
using testing::end_processes_of_test;
using testing::eventually;

// A missing file reads as empty text, which lets polling conditions call this before the log has
// been created.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Replaces earlier content. The temporary stream closes at the end of its statement, so the text
// is on disk when this returns.
void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sets a variable for one scope and puts the earlier state back afterwards. Children inherit the
// environment as it stands when they start, so an instance must be constructed before the launch
// it is meant to affect.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = ::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  // Empty when the variable did not exist, so that the destructor unsets it rather than leaving it
  // set to an empty string.
  std::optional<std::string> old_;
};

// Each stand-in journals its arguments, working folder and environment, says it started,
// and stays up while STANDIN_STAY is set.
const char* kStandinScript = R"(
const fs = require('fs'), path = require('path');
const name = path.basename(__filename, '.cjs');
fs.writeFileSync(path.join(process.env.STANDIN_JOURNAL_DIR, name + '.json'),
  JSON.stringify({ argv: process.argv.slice(1), cwd: process.cwd(), env: process.env }));
console.log(name + ' started');
if (process.env.STANDIN_STAY) setInterval(() => {}, 1000);
)";

class ServiceLaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the generated name over the X's, so it needs a writable buffer.
    std::string pattern = (fs::temp_directory_path() / "corvane-services-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(pattern.data()));
    root_ = pattern;
    // A backslash and a quote in the resource folder prove the JSON escaping.
    resource_ = root_ / "install \\ \"quoted\"";
    data_ = root_ / "data";
    logs_ = data_ / "desktop-logs";
    journals_ = root_ / "journals";
    fs::create_directories(logs_);
    fs::create_directories(journals_);
    for (const char* script : {"controller.cjs", "ui-server.cjs", "runner-agent.cjs"}) {
      write_file(resource_ / "dist-bundle" / script, kStandinScript);
    }
    config_ = root_ / "corvane.config.json";
    // Port 8080 differs from the 9999 that one test puts in the environment, so the result shows
    // which source won.
    write_file(config_, R"({"localServers":{"llamaServer":{"exePath":"/opt/llama/bin/llama-server","port":8080}}})");

    context_.node_path = display_path("/usr/bin/node");
    context_.config_path = config_;
    context_.database_path = data_ / "db" / "corvane.db";
    context_.database_source = "default";
    context_.data_folder = data_;
    context_.real_data_folder = data_;
    context_.resource_folder = resource_;
    context_.logs_folder = logs_;
    context_.rez_runtime_folder = resource_ / "dist-bundle" / "rez" / "runtime";
    context_.rez_folder = resource_ / "dist-bundle" / "rez";
    context_.rez_runtime_program = resource_ / "dist-bundle" / "rez" / "runtime" / "node";
    context_.rez_launcher = resource_ / "dist-bundle" / "rez" / "launcher.mjs";

    // Every port and token has its own value, so a service that receives the wrong one fails the
    // comparison.
    values_.ui_port = 41001;
    values_.controller_port = 41002;
    values_.controller_token = std::string(64, 'c');
    values_.brevanth_token = std::string(64, 'b');
    values_.api_token = std::string(64, 'a');
    values_.engine_port = 8767;
  }

  void TearDown() override {
    if (auto* handle = app_.app().try_state<SidecarHandle>()) kill_all_sidecars(*handle);
    end_processes_of_test(root_);
    fs::remove_all(root_);
  }

  bool log_has_exit_line(const std::string& name) {
    return eventually([&] { return read_file(logs_ / (name + ".log")).find("[exited: code ") != std::string::npos; });
  }

  // Takes the script's name, which for the runner is "runner-agent" and not "runner". Parsing
  // throws on a missing or half-written file, so wait for the exit line first.
  nlohmann::json journal(const std::string& script_name) {
    return nlohmann::json::parse(read_file(journals_ / (script_name + ".json")));
  }

  testing::HeadlessApp app_{[](fw::AppBuilder&) {}};
  fs::path root_, resource_, data_, logs_, journals_, config_;
  ServiceContext context_;
  ServiceStartValues values_;
};

TEST_F(ServiceLaunchTest, EveryServiceGetsTheCommonEnvironmentAndItsOwnCommand) {
  ScopedEnv journal_dir("STANDIN_JOURNAL_DIR", journals_.c_str());
  ScopedEnv inherited_port("LLAMA_SERVER_PORT", "9999");
  // The expected environment below holds the fixture's data folder, so the launch has to replace
  // this inherited value.
  ScopedEnv stale_root("CORVANE_DATA_ROOT", "/somewhere/stale");
  // Must come after LLAMA_SERVER_PORT is set above, because the selection leaves out entries the
  // environment already has.
  context_.llama_server_pairs = select_unset_env_entries(read_llama_server_env(config_));

  std::vector<std::string> attempted;
  const auto failures = launch_services(app_.app(), build_service_commands(context_, values_), logs_,
                                        [&](const std::string& name) { attempted.push_back(name); });
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(attempted, (std::vector<std::string>{"controller", "ui-server", "runner"}));
  // The launch does not wait for the services to finish, so the journals are read only after all
  // three exit lines have appeared.
  for (const char* name : {"controller", "ui-server", "runner"}) ASSERT_TRUE(log_has_exit_line(name)) << name;

  const std::string dist = resource_.string() + "/dist-bundle";
  const std::string rez = dist + "/rez";
  const std::map<std::string, std::string> common = {
      {"CORVANE_CONFIG", config_.string()},
      {"CORVANE_DB_PATH", data_.string() + "/db/corvane.db"},
      {"CORVANE_DB_SOURCE", "default"},
      {"CORVANE_DATA_ROOT", data_.string()},
      {"CORVANE_REAL_DATA_ROOT", data_.string()},
      {"CORVANE_RESOURCE_DIR", resource_.string()},
      {"LUMVALE_DB_BACKUPS", data_.string() + "/backups/auto"},
      {"CORVANE_DB_PRIORITY", "prod"},
      {"CORVANE_PARENT_PID", std::to_string(::getpid())},
      {"LUMVALE_MODE", "installed"},
      {"REZ_ROOT", rez + "/runtime"},
      {"REZ_HOME", data_.string() + "/rez"},
      {"REZ_BUNDLED_PLUGIN_DIR", rez + "/plugin"},
      {"REZ_HUB_EXECUTABLE", rez + "/runtime/node"},
      {"REZ_MANAGED_RUNTIME", "1"},
      {"LLAMA_SERVER_PORT", "9999"},  // inherited wins over the configuration's 8080
      {"LLAMA_SERVER_WINDOWS_EXECUTABLE", "/opt/llama/bin/llama-server"},
      {"LLAMA_SERVER_VENDOR_DIR", "/opt/llama/bin"},
      {"STANDIN_JOURNAL_DIR", journals_.string()},
  };
  // The lifecycle address uses the UI port, 41001, while the controller address uses 41002.
  const std::string lifecycle = "http://127.0.0.1:41001";
  const std::string controller_url = "http://127.0.0.1:41002";
  // `name` selects the log files and `script` the journal. `own` lists variables checked for this
  // service beyond the common ones, and `absent` those it must not see, such as CORVANE_API_TOKEN
  // for the controller.
  struct Expected {
    std::string name;
    std::string script;
    std::vector<std::string> args;
    std::string cwd;
    std::map<std::string, std::string> own;
    std::vector<std::string> absent;
  };
  const std::vector<Expected> services = {
      {"controller",
       "controller",
       {},
       data_.string(),
       {{"CONTROLLER_PORT", "41002"},
        {"REZ_CORVANE_LIFECYCLE_ENDPOINT", lifecycle},
        {"CORVANE_CONTROLLER_HOST", "127.0.0.1"},
        {"CORVANE_TOKENS", values_.controller_token},
        {"CORVANE_BREVANTH_TOKEN", values_.brevanth_token}},
       {"CORVANE_API_TOKEN", "CONTROLLER_TOKEN"}},
      {"ui-server",
       "ui-server",
       {"41001"},
       fs::current_path().string(),
       {{"CORVANE_UI_DIST", dist + "/ui/dist"},
        {"CORVANE_UI_PORT", "41001"},
        {"CORVANE_UI_HOST", "127.0.0.1"},
        {"CORVANE_API_TOKEN", values_.api_token},
        {"PELLWICK_ENGINE_URL", "http://127.0.0.1:8767"},
        {"CONTROLLER_URL", controller_url},
        {"CONTROLLER_TOKEN", values_.controller_token}},
       {"REZ_CORVANE_LIFECYCLE_ENDPOINT", "CORVANE_TOKENS", "CORVANE_BREVANTH_TOKEN"}},
      {"runner",
       "runner-agent",
       {"--config", config_.string()},
       data_.string(),
       {{"CONTROLLER_URL", controller_url},
        {"REZ_CORVANE_LIFECYCLE_ENDPOINT", lifecycle},
        {"CORVANE_TOKEN", values_.controller_token}},
       {"CORVANE_BREVANTH_TOKEN", "CORVANE_API_TOKEN"}},
  };

  std::set<std::string> device_ids;
  for (const auto& service : services) {
    SCOPED_TRACE(service.name);
    const auto record = journal(service.script);
    const auto& env = record["env"];
    std::vector<std::string> args = {dist + "/" + service.script + ".cjs"};
    args.insert(args.end(), service.args.begin(), service.args.end());
    EXPECT_EQ(record["argv"].get<std::vector<std::string>>(), args);
    EXPECT_EQ(record["cwd"], service.cwd);
    // The "<unset>" default makes a missing variable fail with a readable message instead of
    // looking like an empty one.
    for (const auto& [name, value] : common) EXPECT_EQ(env.value(name, "<unset>"), value) << name;
    for (const auto& [name, value] : service.own) EXPECT_EQ(env.value(name, "<unset>"), value) << name;
    for (const auto& name : service.absent) EXPECT_FALSE(env.contains(name)) << name;
    EXPECT_EQ(env.value("CORVANE_PROCESS_LOG", ""), logs_.string() + "/" + service.name + ".process.log");
    // A missing variable parses as JSON null and fails the comparison below instead of throwing.
    const auto hub_args = nlohmann::json::parse(env.value("REZ_HUB_ARGUMENTS_JSON", "null"));
    EXPECT_EQ(hub_args, nlohmann::json::array({context_.rez_launcher.string()}));
    device_ids.insert(env.value("CORVANE_DEVICE_ID", ""));
    // Comparing the whole text also catches repeated or extra lines. The log is named after the
    // service but its first line after the script, so runner.log begins with "runner-agent
    // started".
    EXPECT_EQ(read_file(logs_ / (service.name + ".log")), service.script + " started\n[exited: code Some(0)]\n");
  }
  ASSERT_EQ(device_ids.size(), 1u) << "every service gets the same device id";
  EXPECT_EQ(*device_ids.begin(), device_id());

  auto& handle = sidecar_handle(app_.app());
  std::lock_guard lock(handle.mutex);
  // Children that have already exited still count: all three have ended by now and remain in the
  // list.
  EXPECT_EQ(handle.children.size(), 3u);
}

TEST_F(ServiceLaunchTest, AServiceThatCannotStartIsListedAndTheOthersAreKeptUntilStopped) {
  ScopedEnv journal_dir("STANDIN_JOURNAL_DIR", journals_.c_str());
  ScopedEnv stay("STANDIN_STAY", "1");
  auto commands = build_service_commands(context_, values_);
  const std::string missing_node = (root_ / "no-node" / "node").string();
  // Entry 0 is the controller, first in launch order, so its failure also shows that the later
  // services are still attempted.
  commands[0].command.program = missing_node;

  std::vector<std::string> attempted;
  ::testing::internal::CaptureStderr();
  const auto failures = launch_services(app_.app(), std::move(commands), logs_,
                                        [&](const std::string& name) { attempted.push_back(name); });
  const std::string printed = ::testing::internal::GetCapturedStderr();
  const std::string error = "could not run " + missing_node + ": No such file or directory";
  EXPECT_EQ(failures, std::vector<std::string>{"controller: " + error});
  EXPECT_NE(printed.find("[corvane] could not start controller: " + error + "\n"), std::string::npos) << printed;
  // The callback reports attempts, not successes, so the controller is listed although it could
  // not start.
  EXPECT_EQ(attempted, (std::vector<std::string>{"controller", "ui-server", "runner"}));

  auto& handle = sidecar_handle(app_.app());
  // The pids are copied out because the list is empty after `kill_all_sidecars`. The lock is
  // released before that call, which changes the same list.
  std::vector<pid_t> pids;
  {
    std::lock_guard lock(handle.mutex);
    ASSERT_EQ(handle.children.size(), 2u);
    for (const auto& child : handle.children) pids.push_back(child->pid());
  }
  // Waiting for the first line proves the script is running. Killed any earlier, it might not have
  // printed yet, and the exact log comparison after the kill would fail.
  ASSERT_TRUE(eventually([&] { return read_file(logs_ / "runner.log") == "runner-agent started\n"; }));
  ASSERT_TRUE(eventually([&] { return read_file(logs_ / "ui-server.log") == "ui-server started\n"; }));

  kill_all_sidecars(handle);
  {
    std::lock_guard lock(handle.mutex);
    EXPECT_TRUE(handle.children.empty());
  }
  // A zombie counts as ended here, so the check does not depend on when the child is reaped.
  for (const pid_t pid : pids) EXPECT_TRUE(eventually([&] { return testing::process_ended(pid); }));
  ASSERT_TRUE(log_has_exit_line("runner"));
  // A process ended by a signal has no exit code, hence None where a normal exit gives Some(0).
  EXPECT_EQ(read_file(logs_ / "runner.log"), "runner-agent started\n[exited: code None]\n");
  // A service that could not start leaves no log file behind.
  EXPECT_FALSE(fs::exists(logs_ / "controller.log"));
}

TEST_F(ServiceLaunchTest, OutputLogHoldsEveryLineAndTheExitLineAppendedToEarlierRuns) {
  struct Case {
    std::string script;
    std::string log;
  };
  // Output is kept byte for byte, including "\r\n" and empty lines, except that an unfinished last
  // line gets a newline: "last" becomes "last\n", so the exit line starts on its own line.
  // Standard error goes to the same log.
  const std::vector<Case> cases = {
      {"printf 'one\\ntwo\\r\\nlast'", "one\ntwo\r\nlast\n[exited: code Some(0)]\n"},
      {"printf 'oops\\n' >&2; exit 1", "oops\n[exited: code Some(1)]\n"},
      {"printf '\\n\\n'; exit 255", "\n\n[exited: code Some(255)]\n"},
      {"kill -9 $$", "[exited: code None]\n"},
  };
  const auto log = logs_ / "case.log";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // Resets the log for every case, so each one is checked against a single earlier line.
    write_file(log, "from an earlier run\n");
    auto command = make_child_command("/bin/sh");
    command.args = {"-c", c.script};
    auto child = spawn_child(command);
    ASSERT_TRUE(child) << child.error();
    // Returns only after the child's stream has ended, so the log can be read next without
    // polling.
    pump_child_output(log, *child->events);
    EXPECT_EQ(read_file(log), "from an earlier run\n" + c.log);
  }
}

TEST_F(ServiceLaunchTest, OutputIsDrainedEvenWhenTheLogCannotBeOpened) {
  auto command = make_child_command("/bin/sh");
  // One mebibyte is more than a Linux pipe holds by default (64 KiB). If the pump stopped reading
  // because it had no log, the child would block in its write and never reach the exit.
  command.args = {"-c", "head -c 1048576 /dev/zero; exit 4"};
  auto child = spawn_child(command);
  ASSERT_TRUE(child) << child.error();
  pump_child_output(root_ / "missing-folder" / "x.log", *child->events);  // returns once the child ended
  EXPECT_TRUE(child->process->has_exited());
  // The pump must not create the missing folder to make room for its log.
  EXPECT_FALSE(fs::exists(root_ / "missing-folder"));
}

TEST(DisplayPath, StripsOnlyTheVerbatimPrefixes) {
  // The UNC form keeps its two leading backslashes, so "\\?\UNC\server\share" turns into
  // "\\server\share". The prefix alone leaves an empty path, while the incomplete "\\?" and the
  // device prefix "\\.\" stay unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\\\?\\UNC\\server\\share", "\\\\server\\share"},
      {"\\\\?\\C:\\Apps", "C:\\Apps"},
      {"\\\\?\\", ""},
      {"\\\\?", "\\\\?"},
      {"\\\\.\\pipe\\x", "\\\\.\\pipe\\x"},
      {"/opt/corvane/dist-bundle/runtime/node", "/opt/corvane/dist-bundle/runtime/node"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(display_path(in).string(), out) << in;
  // The byte FF cannot occur in UTF-8, so it is replaced by U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(path_text(std::string("/opt/bad\xFF"
                                  "name")),
            "/opt/bad\xEF\xBF\xBDname");
}

TEST(DeviceId, MachineIdIsTheFirstReadableTrimmedFile) {
  // The pid in the name keeps test processes that run at the same time out of each other's folder.
  const auto dir = fs::temp_directory_path() / ("corvane-machine-id-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  write_file(dir / "id", "  0123456789abcdef0123456789abcdef\n");
  // Trims to nothing, so the search has to move on to the next candidate as if the file were
  // missing.
  write_file(dir / "blank", " \n");
  write_file(dir / "other", "fedcba9876543210\n");
  const fs::path missing = dir / "missing";
  struct Case {
    std::vector<fs::path> candidates;
    std::string id;
  };
  const std::vector<Case> cases = {
      {{dir / "id", dir / "other"}, "0123456789abcdef0123456789abcdef"},
      {{missing, dir / "other"}, "fedcba9876543210"},
      {{dir / "blank", dir / "other"}, "fedcba9876543210"},
      {{missing, dir}, ""},  // a folder cannot be read as text
  };
  for (const auto& c : cases) EXPECT_EQ(read_machine_id(c.candidates), c.id);
  fs::remove_all(dir);

  // An unreadable machine id gives the digest of the empty text.
  EXPECT_EQ(device_id_for(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Pins the result for a fixed machine id; a change in the derivation would give existing
  // machines a different device id.
  EXPECT_EQ(device_id_for("0123456789abcdef0123456789abcdef"),
            "3eb1bd439947eb762998e566ccc2e099c791118b2f40579cc4f7da2b5061b7f9");
}

}  // namespace
}  // namespace corvane
