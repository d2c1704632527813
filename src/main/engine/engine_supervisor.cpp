/*
 * Starts the engine as a child process, records where it listens, reports its health and ends it.
 * The state shared by these calls is the app's EngineLaunch: the launch lock serialises launches,
 * two smaller locks guard the child and its port, and the managed flag tells the stop paths
 * whether there is a child to end. A launch stores the child and port, sets the flag, then
 * publishes the endpoint record; discovery reads that record to learn which port to ask. A restart
 * is a stop, a launch, a wait for the port and then a discovery.
 */
#include "main/engine/engine_supervisor.hpp"

#include <unistd.h>

#include <iostream>
#include <system_error>
#include <thread>

#include "lumvale_paths/endpoint_records.hpp"
#include "lumvale_paths/family_folder.hpp"
#include "main/engine/engine_port.hpp"
#include "main/engine/keyring_entries.hpp"
#include "main/services/local_api_client.hpp"
#include "main/services/service_launch.hpp"
#include "main/shared/shell_flags.hpp"
#include "main/services/sidecars.hpp"
#include "platform/env.hpp"
#include "platform/file_io.hpp"

namespace corvane {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

namespace {

constexpr const char* kEndpointName = "pellwick";
constexpr const char* kDefaultSeldaneUrl = "http://127.0.0.1:9090";
constexpr milliseconds kDiscoveryTimeout{2'000};
constexpr milliseconds kProbeStep{200};
constexpr milliseconds kStopQuietDeadline{5'000};
// With kProbeStep between tries, a restart pauses for at most 30 × 200 ms = 6 s, plus the time the
// probes themselves take.
constexpr int kRestartProbes = 30;

// The `baseUrl` of the family folder's record for `name`, when it can be read and has one.
std::optional<std::string> recorded_base_url(std::string_view name) {
  const auto family = lumvale_root_dir();
  if (!family) return std::nullopt;
  const auto text = read_file(endpoint_record_path(*family, name));
  if (!text) return std::nullopt;
  return endpoint_record_base_url(*text);
}

// Ends the engine child held in `engine`, if any; a refused kill leaves it in place.
Status take_and_kill_child(EngineLaunch& engine, const EngineKill& kill) {
  std::lock_guard lock(engine.child_lock);
  // child_lock is held across the kill, so another thread using the lock cannot find the slot
  // empty while a refused child is on its way back.
  std::shared_ptr<ChildProcess> child = std::move(engine.child);
  engine.child.reset();
  if (!child) return {};
  if (auto killed = kill(*child); !killed) {
    engine.child = std::move(child);
    return fail(killed.error());
  }
  return {};
}

// Reading and clearing happen under one lock, so of two callers at once only one gets the port.
std::optional<std::uint16_t> take_running_port(EngineLaunch& engine) {
  std::lock_guard lock(engine.running_port_lock);
  return std::exchange(engine.running_port, std::nullopt);
}

// A port already in the slot is kept: it was written after ours was taken, so it is the newer one.
void put_running_port_back(EngineLaunch& engine, std::optional<std::uint16_t> port) {
  if (!port) return;
  std::lock_guard lock(engine.running_port_lock);
  if (!engine.running_port) engine.running_port = port;
}

// Returns in the same way whether the port fell silent or the limit passed, so callers learn
// nothing from it. The deadline is looked at after a probe, so the last probe can run past it.
void wait_until_silent(std::uint16_t port, milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (probe_loopback_port(port) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kProbeStep);
  }
}

}  // namespace

// The order is the preference: with both files present, the pellwick one is used.
std::optional<fs::path> find_pellwick_engine_exe(const fs::path& resource_folder) {
  for (const auto& candidate : {resource_folder / "dist-bundle/pellwick/pellwick-engine",
                                resource_folder / "dist-bundle/wendrel/wendrel-engine"}) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::string seldane_url() {
  if (auto from_env = read_env_trimmed("PELLWICK_SELDANE_URL")) return *from_env;
  if (auto base = recorded_base_url("seldane")) {
    const std::string trimmed(trim_white_space(*base));
    if (loopback_base_port(trimmed)) return trimmed;
  }
  return kDefaultSeldaneUrl;
}

// Makes 2 + 15 × 2 = 32 entries, as each key goes out under both prefixes. ENGINE_PORT thus
// becomes PELLWICK_ENGINE_PORT, the variable pellwick_engine_port reads, while the key
// PELLWICK_PORT becomes PELLWICK_PELLWICK_PORT.
EnvironmentList pellwick_engine_variables(const EngineLaunchConfig& config, std::uint16_t port,
                                          const std::string& seldane) {
  // The folder is "wendrel" whichever executable was found, so both names work on the same
  // databases and lock file.
  const fs::path engine_data = config.data_dir / "wendrel";
  // A bare file name has no parent path; "." keeps DOCS_ROOT a relative path to the current folder
  // instead of an empty base.
  const fs::path exe_folder = config.exe_path.has_parent_path() ? config.exe_path.parent_path() : fs::path(".");
  const std::string port_text = std::to_string(port);
  const std::pair<const char*, std::string> keys[] = {
      {"PRODUCTION", "1"},
      {"KEYRING_SERVICE", kKeyringService},
      {"DOCS_ROOT", path_text(exe_folder / "integrations")},
      {"LOCK_PATH", path_text(engine_data / "engine.lock")},
      {"EMBEDDINGS_DB", path_text(engine_data / "embeddings.sqlite3")},
      {"ACTIVITY_DB", path_text(engine_data / "activity.sqlite3")},
      {"PRIVACY_DB", path_text(engine_data / "privacy.sqlite3")},
      {"GENERATION_SETTINGS_DB", path_text(engine_data / "generation-settings.sqlite3")},
      {"CORVANE_CONTROLLER_URL", config.controller_url},
      {"CORVANE_CONTROLLER_TOKEN", config.controller_token},
      {"PORT", port_text},
      {"ENGINE_PORT", port_text},
      {"PELLWICK_PORT", port_text},
      {"WENDREL_PORT", port_text},
      {"SELDANE_URL", seldane},
  };
  EnvironmentList variables;
  variables.emplace_back("CORVANE_PARENT_PID", std::to_string(::getpid()));
  variables.emplace_back("LUMVALE_MODE", "installed");
  for (const auto& [key, value] : keys) {
    variables.emplace_back(std::string("PELLWICK_") + key, value);
    variables.emplace_back(std::string("WENDREL_") + key, value);
  }
  return variables;
}

ChildCommand build_engine_command(const EngineLaunchConfig& config, std::uint16_t port) {
  ChildCommand command = make_child_command(path_text(config.exe_path));
  command.working_folder = config.data_dir;
  for (const auto& [name, value] : pellwick_engine_variables(config, port, seldane_url())) command.set_env(name, value);
  return command;
}

void publish_pellwick_endpoint(std::uint16_t port) {
  nlohmann::json record;
  record["baseUrl"] = "http://127.0.0.1:" + std::to_string(port);
  record["hostUrl"] = engine_host_url(port);
  // The engine runs without its record: discovery falls back to probing the port.
  (void)publish_endpoint_record(kEndpointName, record);
}

// A record that is absent, unreadable or not a plain loopback address leads to the effective port.
std::uint16_t pellwick_discovery_port() {
  if (auto base = recorded_base_url(kEndpointName)) {
    if (auto port = loopback_base_port(*base)) return *port;
  }
  return pellwick_engine_port();
}

// Waits for a launch in progress, which holds the same lock. The new configuration counts from the
// next launch; a running engine is not touched.
void store_engine_launch_config(fw::App& app, EngineLaunchConfig config) {
  auto* engine = app.try_state<EngineLaunch>();
  if (engine == nullptr) return;
  std::lock_guard lock(engine->launch);
  engine->config = std::move(config);
}

// The lock is held to the end, so a second caller waits and then finds managed set, which gives
// AlreadyRunning and not a second child.
EngineLaunchOutcome launch_pellwick_engine(fw::App& app) {
  using Kind = EngineLaunchOutcome::Kind;
  auto* engine = app.try_state<EngineLaunch>();
  if (engine == nullptr) return {Kind::NotConfigured};
  std::lock_guard launch(engine->launch);
  if (!engine->config) return {Kind::NotConfigured};
  if (engine->managed.load()) return {Kind::AlreadyRunning};

  // One port for the whole launch: a port saved meanwhile must not split the engine from
  // its record.
  const std::uint16_t port = pellwick_engine_port();
  // Something already answers on the port, and it is not a child of ours. The record goes, so that
  // discovery falls back to the effective port, and foreign_engine stays set until a later launch
  // starts a child.
  if (probe_loopback_port(port)) {
    remove_endpoint_record(kEndpointName);
    engine->foreign_engine.store(true);
    return {Kind::PortBusy, {}, port};
  }
  auto spawned = spawn_child(build_engine_command(*engine->config, port));
  if (!spawned) {
    remove_endpoint_record(kEndpointName);
    return {Kind::Failed, spawned.error(), port};
  }
  // Failing to start the pump costs the log but not the engine: the launch carries on.
  try {
    start_output_pump(engine->config->logs_dir / "wendrel-engine.log", spawned->events);
  } catch (const std::system_error& error) {
    std::cerr << "[corvane] could not copy the output of the Pellwick engine: " << error.what() << std::endl;
    spawned->events->close();
  }
  {
    std::lock_guard lock(engine->child_lock);
    engine->child = spawned->process;
  }
  {
    std::lock_guard lock(engine->running_port_lock);
    engine->running_port = port;
  }
  // Set after the child and port are stored, because the stop paths test this flag first and then
  // take both.
  engine->managed.store(true);
  engine->foreign_engine.store(false);
  publish_pellwick_endpoint(port);

  // An exit requested while this launch ran may already have stopped the children: this
  // engine and its record would then outlive the shell's own exit path.
  if (shutting_down().load()) {
    (void)take_and_kill_child(*engine, kill_engine_child);
    (void)take_running_port(*engine);
    engine->managed.store(false);
    remove_endpoint_record(kEndpointName);
    return {Kind::Failed, "the shell is quitting", port};
  }
  return {Kind::Started, {}, port};
}

EngineStatus pellwick_engine_status(const std::optional<nlohmann::json>& reply) {
  return engine_status_for(reply, pellwick_discovery_port());
}

// No body and a body that is not JSON both leave reply empty, so they give the same status.
// foreign_engine is filled in here, since engine_status_for leaves it false.
EngineStatus discover_engine(fw::App& app) {
  const std::uint16_t port = pellwick_discovery_port();
  std::optional<nlohmann::json> reply;
  if (auto body = loopback_get("http://127.0.0.1:" + std::to_string(port) + "/health", kDiscoveryTimeout)) {
    reply = read_health_reply(*body);
  }
  EngineStatus status = pellwick_engine_status(reply);
  const auto* engine = app.try_state<EngineLaunch>();
  status.foreign_engine = engine != nullptr && engine->foreign_engine.load();
  return status;
}

Status kill_engine_child(ChildProcess& child) { return child.kill(); }

// Succeeds at once when this shell has no engine running. managed is cleared only after the kill
// succeeds, so a refused stop can be repeated.
Status stop_pellwick_engine(fw::App& app, const EngineKill& kill) {
  auto* engine = app.try_state<EngineLaunch>();
  if (engine == nullptr || !engine->managed.load()) return {};
  const auto port = take_running_port(*engine);
  if (auto killed = take_and_kill_child(*engine, kill); !killed) {
    // Both go back, so that a later stop or the exit path can try again.
    put_running_port_back(*engine, port);
    return fail("Could not stop the Pellwick engine", killed.error());
  }
  engine->managed.store(false);
  engine->foreign_engine.store(false);
  remove_endpoint_record(kEndpointName);
  // Without this wait, a launch straight after the stop could find the dying engine still
  // answering and report PortBusy.
  if (port) wait_until_silent(*port, kStopQuietDeadline);
  return {};
}

// A refused stop ends the restart, with the kill's error as the reason, so no second engine is
// launched beside the first. A launch that does not start still goes on to discovery, which
// reports what is there.
EngineStatus restart_engine(fw::App& app) {
  if (auto stopped = stop_pellwick_engine(app); !stopped) {
    EngineStatus status = pellwick_engine_status(std::nullopt);
    status.reason = stopped.error();
    return status;
  }
  const auto outcome = launch_pellwick_engine(app);
  if (outcome.kind == EngineLaunchOutcome::Kind::Started) {
    // The port this launch used, whatever has been saved since.
    for (int probe = 0; probe < kRestartProbes; ++probe) {
      if (probe_loopback_port(outcome.port)) break;
      std::this_thread::sleep_for(kProbeStep);
    }
  }
  return discover_engine(app);
}

// Unlike stop_pellwick_engine, this does not wait for the port to fall silent, so it does not hold
// up the exit. The service children are killed even when the engine's kill is refused.
void stop_all_sidecars(fw::App& app) {
  remove_endpoint_record(kEndpointName);
  if (auto* engine = app.try_state<EngineLaunch>(); engine != nullptr && engine->managed.load()) {
    // A refused kill keeps the engine recorded for the next exit request.
    if (take_and_kill_child(*engine, kill_engine_child)) {
      (void)take_running_port(*engine);
      engine->managed.store(false);
    }
  }
  if (auto* handle = app.try_state<SidecarHandle>()) kill_all_sidecars(*handle);
}

// Also empty for a moment while a stop is trying its kill, as the port is taken out first and put
// back on refusal.
std::optional<std::uint16_t> running_engine_port(fw::App& app) {
  auto* engine = app.try_state<EngineLaunch>();
  if (engine == nullptr) return std::nullopt;
  std::lock_guard lock(engine->running_port_lock);
  return engine->running_port;
}

}  // namespace corvane
