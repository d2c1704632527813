#pragma once
// The three Node.js services: their commands and environment, their output logs, and
// starting them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app.hpp"
#include "platform/child_process.hpp"

namespace corvane {

// What the start-up hands to the command builder. Read during the call, never kept.
struct ServiceContext {
  std::filesystem::path node_path;  // display form
  std::filesystem::path config_path;
  std::filesystem::path database_path;
  std::string database_source;  // "env", "registry", "legacy" or "default"
  std::filesystem::path data_folder;
  std::filesystem::path real_data_folder;
  std::filesystem::path resource_folder;
  std::filesystem::path logs_folder;
  std::filesystem::path rez_runtime_folder;
  std::filesystem::path rez_folder;
  std::filesystem::path rez_runtime_program;
  std::filesystem::path rez_launcher;
  std::vector<std::pair<std::string, std::string>> llama_server_pairs;  // already selected
};

// The ports and tokens made for this start.
struct ServiceStartValues {
  std::uint16_t ui_port = 0;
  std::uint16_t controller_port = 0;
  std::string controller_token;
  std::string brevanth_token;
  std::string api_token;
  std::uint16_t engine_port = 0;  // the effective engine port when the commands are built
};

enum class ServiceKind { Controller, UiServer, Runner };

struct ServiceCommand {
  std::string name;  // "controller", "ui-server", "runner"
  ChildCommand command;
  std::optional<std::uint16_t> port;  // where it listens, for the services that do
};

// A path as text: each unreadable unit becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);
// Without the "\\?\" prefix, "\\?\UNC\" as "\\"; every other path unchanged.
std::filesystem::path display_path(const std::filesystem::path& path);

// The first of `candidates` that reads as a non-blank text, trimmed; else "".
std::string read_machine_id(const std::vector<std::filesystem::path>& candidates);
// /etc/machine-id, else /var/lib/dbus/machine-id; "" when neither can be read.
std::string read_machine_guid();
// SHA-256 of the machine id, 64 lowercase hexadecimal digits.
std::string device_id();
std::string device_id_for(std::string_view machine_id);

// Node as the program, the script as the first argument, the shell's environment with the
// common service variables set or replaced, then the llama-server pairs.
ChildCommand build_service_command(const ServiceContext& context, std::string_view service_name,
                                   const std::filesystem::path& script);

std::vector<std::pair<std::string, std::string>> lifecycle_endpoint_env(ServiceKind kind, std::uint16_t ui_port);

// controller, ui-server and runner, in start order, with their own arguments, working
// folders and variables.
std::vector<ServiceCommand> build_service_commands(const ServiceContext& context, const ServiceStartValues& values);

// Copies a child's output into `log_path` (appending) until its stream ends, closing with
// the "[exited: code …]" line, after which `on_terminated` (when given) learns how the
// child ended. Never fails: without a file the events are dropped.
void pump_child_output(const std::filesystem::path& log_path, ChildEventStream& events,
                       const std::function<void(const ChildProcess::Exit&)>& on_terminated = {});
// The same on a thread of its own, never waited for.
void start_output_pump(std::filesystem::path log_path, std::shared_ptr<ChildEventStream> events,
                       std::function<void(const ChildProcess::Exit&)> on_terminated = {});

// Starts the commands one after the other. A started child's output goes to
// logs folder/{name}.log; a failure prints "[corvane] could not start {name}: {error}" and
// is listed as "{name}: {error}". `after_each` runs after every service, started or not.
// The started children then replace the list in `SidecarHandle`, and each is watched
// (ServiceWatch) from its start: its port's listener, and its end.
std::vector<std::string> launch_services(fw::App& app, std::vector<ServiceCommand> commands,
                                         const std::filesystem::path& logs_folder,
                                         const std::function<void(const std::string& name)>& after_each = {});

}  // namespace corvane
