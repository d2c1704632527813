/*
 * Builds the command line and environment of each service, starts the children one by one and
 * copies their output into log files. build_service_commands puts each service's own variables on
 * top of the shared set from build_service_command, and launch_services passes the results to
 * start_service. There a child enters the service watch before a detached pump thread reads its
 * events, because the pump reports the child's end to that watch. The started children go to the
 * sidecar handle together, after the last start. A failed spawn is recorded and the next service
 * is still tried.
 */
#include "main/services/service_launch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "main/services/exit_code_text.hpp"
#include "main/services/service_watch.hpp"
#include "main/services/sidecars.hpp"
#include "platform/crypto.hpp"
#include "platform/env.hpp"
#include "platform/fatal_error.hpp"
#include "platform/file_io.hpp"
#include "platform/process_start.hpp"

namespace corvane {
namespace {

std::string loopback_url(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// The machine id is a few dozen bytes; anything much longer is not one.
constexpr std::size_t kMachineIdFileLimit = 64 * 1024;

}  // namespace

std::string path_text(const std::filesystem::path& path) { return decode_utf8_lossy(path.native()); }

std::filesystem::path display_path(const std::filesystem::path& path) {
  const std::string text = path_text(path);
  // The longer prefix is tested first because the shorter one matches it too: "\\?\UNC\srv\x"
  // becomes "\\srv\x", where the second test would leave "UNC\srv\x".
  if (text.size() >= 8 && text.starts_with("\\\\?\\UNC\\")) return "\\\\" + text.substr(8);
  if (text.starts_with("\\\\?\\")) return text.substr(4);
  return text;
}

std::string read_machine_id(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    const auto text = read_file(candidate, kMachineIdFileLimit);  // a folder fails too
    // A file that cannot be read or is not UTF-8 is passed over like a blank one, so the next
    // candidate still gets its turn.
    if (!text || !is_valid_utf8(*text)) continue;
    // The trimmed text is what gets hashed: without this, "ab12" and "ab12" with a final newline
    // would give two different device ids.
    const auto trimmed = trim_white_space(*text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

std::string read_machine_guid() { return read_machine_id({"/etc/machine-id", "/var/lib/dbus/machine-id"}); }

// Hashes the bytes exactly as given, so trimming is up to the caller. The 32 bytes of the hash
// make two digits each.
std::string device_id_for(std::string_view machine_id) { return to_lower_hex(sha256(machine_id)); }

std::string device_id() { return device_id_for(read_machine_guid()); }

// Sets what all the services share. The result is a value of its own, so the caller can add
// arguments and replace variables without touching another service's command.
ChildCommand build_service_command(const ServiceContext& context, std::string_view service_name,
                                   const std::filesystem::path& script) {
  ChildCommand command = make_child_command(path_text(context.node_path));
  command.args.push_back(path_text(script));

  const std::string name(service_name);
  command.set_env("CORVANE_CONFIG", path_text(context.config_path));
  command.set_env("CORVANE_DB_PATH", path_text(context.database_path));
  command.set_env("CORVANE_DB_SOURCE", context.database_source);
  command.set_env("CORVANE_DATA_ROOT", path_text(context.data_folder));
  // Worked out anew for each command. The services get the hash, not the machine id.
  command.set_env("CORVANE_DEVICE_ID", device_id());
  command.set_env("CORVANE_REAL_DATA_ROOT", path_text(context.real_data_folder));
  command.set_env("CORVANE_RESOURCE_DIR", path_text(context.resource_folder));
  command.set_env("LUMVALE_DB_BACKUPS", path_text(context.data_folder / "backups" / "auto"));
  command.set_env("CORVANE_DB_PRIORITY", "prod");
  // The services end by themselves once this process is gone.
  command.set_env("CORVANE_PARENT_PID", std::to_string(::getpid()));
  // One file per service, and not the one the pump writes: "runner" gives runner.process.log here
  // and runner.log in start_service.
  command.set_env("CORVANE_PROCESS_LOG", path_text(context.logs_folder / (name + ".process.log")));
  command.set_env("LUMVALE_MODE", "installed");
  command.set_env("REZ_ROOT", path_text(context.rez_runtime_folder));
  command.set_env("REZ_HOME", path_text(context.data_folder / "rez"));
  command.set_env("REZ_BUNDLED_PLUGIN_DIR", path_text(context.rez_folder / "plugin"));
  command.set_env("REZ_HUB_EXECUTABLE", path_text(context.rez_runtime_program));
  // A JSON array keeps a path with spaces or quotes in one piece, e.g. ["/opt/a
  // b/rez/launcher.mjs"]. dump() throws on invalid UTF-8, which path_text has already replaced.
  command.set_env("REZ_HUB_ARGUMENTS_JSON", nlohmann::json::array({path_text(context.rez_launcher)}).dump());
  command.set_env("REZ_MANAGED_RUNTIME", "1");
  // Set last, so a pair named like one of the shared variables wins over the value above.
  for (const auto& [variable, value] : context.llama_server_pairs) command.set_env(variable, value);
  return command;
}

std::vector<std::pair<std::string, std::string>> lifecycle_endpoint_env(ServiceKind kind, std::uint16_t ui_port) {
  if (kind == ServiceKind::UiServer) return {};
  return {{"REZ_CORVANE_LIFECYCLE_ENDPOINT", loopback_url(ui_port)}};
}

// The order of the list is the start order, as launch_services walks it from front to back. The
// same controller token goes to all three services under different names, so a change of its
// source has to reach each of them.
std::vector<ServiceCommand> build_service_commands(const ServiceContext& context, const ServiceStartValues& values) {
  const std::filesystem::path dist = context.resource_folder / "dist-bundle";
  const std::string controller_url = loopback_url(values.controller_port);
  std::vector<ServiceCommand> commands;

  // The port is kept beside the command as well as in its environment, because the service watch
  // checks who listens there.
  ServiceCommand controller{"controller", build_service_command(context, "controller", dist / "controller.cjs"),
                            values.controller_port};
  controller.command.working_folder = context.data_folder;
  controller.command.set_env("CONTROLLER_PORT", std::to_string(values.controller_port));
  for (const auto& [name, value] : lifecycle_endpoint_env(ServiceKind::Controller, values.ui_port)) {
    controller.command.set_env(name, value);
  }
  controller.command.set_env("CORVANE_CONTROLLER_HOST", "127.0.0.1");
  controller.command.set_env("CORVANE_TOKENS", values.controller_token);
  controller.command.set_env("CORVANE_BREVANTH_TOKEN", values.brevanth_token);
  commands.push_back(std::move(controller));

  ServiceCommand ui{"ui-server", build_service_command(context, "ui-server", dist / "ui-server.cjs"), values.ui_port};
  // The UI server's port is given as an argument, as a variable and, for the watch, in
  // ServiceCommand; the three have to agree.
  ui.command.args.push_back(std::to_string(values.ui_port));
  ui.command.set_env("CORVANE_UI_DIST", path_text(dist / "ui" / "dist"));
  ui.command.set_env("CORVANE_UI_PORT", std::to_string(values.ui_port));
  ui.command.set_env("CORVANE_UI_HOST", "127.0.0.1");
  ui.command.set_env("CORVANE_API_TOKEN", values.api_token);
  ui.command.set_env("PELLWICK_ENGINE_URL", loopback_url(values.engine_port));
  ui.command.set_env("CONTROLLER_URL", controller_url);
  ui.command.set_env("CONTROLLER_TOKEN", values.controller_token);
  commands.push_back(std::move(ui));

  // Without a port the watch skips the listener check and looks only at whether the runner has
  // ended.
  ServiceCommand runner{"runner", build_service_command(context, "runner", dist / "runner-agent.cjs")};
  runner.command.args.push_back("--config");
  runner.command.args.push_back(path_text(context.config_path));
  runner.command.working_folder = context.data_folder;
  runner.command.set_env("CONTROLLER_URL", controller_url);
  for (const auto& [name, value] : lifecycle_endpoint_env(ServiceKind::Runner, values.ui_port)) {
    runner.command.set_env(name, value);
  }
  runner.command.set_env("CORVANE_TOKEN", values.controller_token);
  commands.push_back(std::move(runner));
  return commands;
}

void pump_child_output(const std::filesystem::path& log_path, ChildEventStream& events,
                       const std::function<void(const ChildProcess::Exit&)>& on_terminated) {
  // Owner-only: a service's output can hold paths, ports and tokens.
  const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // The loop reads on even when the file could not be opened: the output must not pile up, and
  // on_terminated still has to hear of the end.
  while (auto event = events.next()) {
    std::string line;
    switch (event->kind) {
      case ChildEvent::Kind::Stdout:
      case ChildEvent::Kind::Stderr:
        line = std::move(event->bytes);
        // A piece without a final newline gets one, so that the next piece or the exit line begins
        // on a line of its own. The empty test comes first because back() needs a character.
        if (line.empty() || line.back() != '\n') line += '\n';
        break;
      case ChildEvent::Kind::Error:
        // This continues the while loop, not the switch: nothing is written and the next event is
        // read.
        continue;
      case ChildEvent::Kind::Terminated:
        line = "[exited: code " + describe_exit_code(event->exit_code) + "]\n";
        break;
    }
    // One write per piece keeps each line whole in the file.
    if (fd >= 0) (void)write_all(fd, line);  // a failed write loses that piece only
    // Comes after the write, so the exit line is in the log before anyone acts on the end.
    if (event->kind == ChildEvent::Kind::Terminated && on_terminated) on_terminated({event->exit_code, event->signal});
  }
  if (fd >= 0) ::close(fd);
}

void start_output_pump(std::filesystem::path log_path, std::shared_ptr<ChildEventStream> events,
                       std::function<void(const ChildProcess::Exit&)> on_terminated) {
  // The detached thread outlives this call, so the closure owns the path, the callback and a share
  // of the stream. start_service handles the std::system_error of a thread that cannot be created.
  GuardedThread("output-pump", [log_path = std::move(log_path), events = std::move(events),
                                on_terminated = std::move(on_terminated)] {
    pump_child_output(log_path, *events, on_terminated);
  }).detach();
}

namespace {

// On return the service is in exactly one of the two lists: in failures when the spawn failed,
// otherwise in started, even if its output could not be logged.
void start_service(fw::App& app, ServiceCommand& service, const std::filesystem::path& logs_folder,
                   std::vector<std::string>& failures, std::vector<std::shared_ptr<ChildProcess>>& started) {
  auto spawned = spawn_child(service.command);
  if (!spawned) {
    std::cerr << "[corvane] could not start " << service.name << ": " << spawned.error() << std::endl;
    failures.push_back(service.name + ": " + spawned.error());
    return;
  }
  // Must come before the pump starts, since service_ended ignores a name the watch does not know
  // and a child may end at once.
  service_watch(app).add({service.name, service.port, spawned->process, {}});
  try {
    // The stream is passed as a shared copy, so spawned->events can still be closed in the catch
    // block.
    start_output_pump(logs_folder / (service.name + ".log"), spawned->events,
                      // A handle of its own: the end may come long after the caller's handle is gone.
                      [handle = app, name = service.name](const ChildProcess::Exit& exit) mutable {
                        report_service_exit(handle, name, exit);
                      });
  } catch (const std::system_error& error) {
    // The service runs on without its log rather than without an owner.
    std::cerr << "[corvane] could not copy the output of " << service.name << ": " << error.what() << std::endl;
    spawned->events->close();  // its output is dropped instead of piling up
  }
  started.push_back(spawned->process);
}

}  // namespace

std::vector<std::string> launch_services(fw::App& app, std::vector<ServiceCommand> commands,
                                         const std::filesystem::path& logs_folder,
                                         const std::function<void(const std::string& name)>& after_each) {
  std::vector<std::string> failures;
  std::vector<std::shared_ptr<ChildProcess>> started;
  bool began = false;
  // Runs on the launcher thread or, failing that, on this one. The began flag tells the handler
  // below whether any of it has run.
  auto start_each = [&] {
    began = true;
    for (auto& service : commands) {
      start_service(app, service, logs_folder, failures, started);
      if (after_each) after_each(service.name);
    }
  };
  try {
    // On the thread that starts children, so that no start waits to be handed over to it.
    run_on_launcher_thread(start_each);
  } catch (const std::system_error&) {
    // Once the loop has begun, running it again would start the same services twice, so the error
    // goes to the caller.
    if (began) throw;
    start_each();  // without that thread each start fails, and says so
  }
  // One call for all of them: store_sidecars replaces the whole list, so a call per child would
  // leave only the last one to be killed on quit.
  store_sidecars(sidecar_handle(app), std::move(started));
  return failures;
}

}  // namespace corvane
