#pragma once
// The Pellwick engine as a child of the shell: launched once the services are ready,
// discovered for the front end, restarted on request, and stopped on every way out.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "framework/app.hpp"
#include "main/engine/engine_discovery.hpp"
#include "platform/child_process.hpp"

namespace corvane {

struct EngineLaunchConfig {
  std::filesystem::path exe_path;
  std::filesystem::path data_dir;
  std::string controller_url;
  std::string controller_token;
  std::filesystem::path logs_dir;
};

// Managed state. `launch` is the outer lock and is held for a whole launch; `child` or
// `running_port` may be taken under it, never the other way round, and never both at once.
struct EngineLaunch {
  std::mutex launch;
  std::optional<EngineLaunchConfig> config;
  std::mutex child_lock;
  std::shared_ptr<ChildProcess> child;
  std::mutex running_port_lock;
  std::optional<std::uint16_t> running_port;
  std::atomic<bool> managed{false};
  std::atomic<bool> foreign_engine{false};
};

struct EngineLaunchOutcome {
  enum class Kind { Started, AlreadyRunning, PortBusy, Failed, NotConfigured };
  Kind kind = Kind::NotConfigured;
  std::string error;       // Failed: why
  std::uint16_t port = 0;  // Started, PortBusy: the port this launch used
};

// dist-bundle/pellwick/pellwick-engine, else dist-bundle/wendrel/wendrel-engine, when it is
// an existing file (links followed).
std::optional<std::filesystem::path> find_pellwick_engine_exe(const std::filesystem::path& resource_folder);

// The engine's variables after the shell's own environment, in order: CORVANE_PARENT_PID,
// LUMVALE_MODE, then each key under PELLWICK_ and WENDREL_.
EnvironmentList pellwick_engine_variables(const EngineLaunchConfig& config, std::uint16_t port,
                                          const std::string& seldane_url);
// PELLWICK_SELDANE_URL, else a loopback baseUrl from seldane-endpoint.json, else the default.
std::string seldane_url();
ChildCommand build_engine_command(const EngineLaunchConfig& config, std::uint16_t port);

// Stores the configuration under the launch lock; nothing when EngineLaunch is not managed.
void store_engine_launch_config(fw::App& app, EngineLaunchConfig config);
EngineLaunchOutcome launch_pellwick_engine(fw::App& app);

void publish_pellwick_endpoint(std::uint16_t port);
// Where discovery looks: the port of pellwick-endpoint.json's loopback baseUrl, else the
// effective port (pellwick_engine_port), the one a launch of this shell used or would use.
// Without a record, 8767 could be some other user's engine while ours was meant elsewhere.
std::uint16_t pellwick_discovery_port();

// engine_status_for with the discovery port.
EngineStatus pellwick_engine_status(const std::optional<nlohmann::json>& reply);
EngineStatus discover_engine(fw::App& app);

// How a stop ends a child; replaceable so that a refused kill can be tried.
using EngineKill = std::function<Status(ChildProcess&)>;
Status kill_engine_child(ChildProcess& child);

// Ends the engine this shell started and waits (up to 5 s) for its port to fall silent.
// A refused kill puts the child and its port back, so that a later stop can try again.
Status stop_pellwick_engine(fw::App& app, const EngineKill& kill = kill_engine_child);
EngineStatus restart_engine(fw::App& app);

// The exit path: removes the engine's record, kills the engine and every service child.
void stop_all_sidecars(fw::App& app);

// The running port of the engine this shell started, if any.
std::optional<std::uint16_t> running_engine_port(fw::App& app);

}  // namespace corvane
