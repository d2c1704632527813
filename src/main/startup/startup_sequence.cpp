#include "main/startup/startup_sequence.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <iostream>

#include "lumvale_paths/endpoint_records.hpp"
#include "lumvale_paths/install_record.hpp"
#include "main/services/api_config.hpp"
#include "main/startup/backend_status.hpp"
#include "main/log/desktop_log.hpp"
#include "main/engine/engine_port.hpp"
#include "main/engine/engine_supervisor.hpp"
#include "main/services/local_api_client.hpp"
#include "main/services/service_children.hpp"
#include "main/services/service_watch.hpp"
#include "main/startup/shell_flags.hpp"
#include "platform/crypto.hpp"
#include "platform/env.hpp"
#include "platform/fatal_error.hpp"
#include "platform/known_folders.hpp"
#include "setup/bundle_manifest.hpp"
#include "setup/install_check.hpp"
#include "setup/node_check.hpp"
#include "setup/required_files.hpp"
#include "user_config/config_file.hpp"
#include "user_config/data_folder.hpp"
#include "user_config/llama_server_env.hpp"

namespace corvane {
namespace fs = std::filesystem;

std::uint16_t allocate_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  if (fd >= 0) ::close(fd);
  if (!ok) fatal("could not allocate a loopback port");
  return ntohs(address.sin_port);
}

std::optional<std::uint16_t> loopback_port_other_than(std::uint16_t taken,
                                                      const std::function<std::uint16_t()>& allocate) {
  constexpr int kTries = 64;  // a system whose port range is that one port never gives another
  for (int i = 0; i < kTries; ++i) {
    const std::uint16_t port = allocate();
    if (port != taken) return port;
  }
  return std::nullopt;
}

bool capture_mode_enabled() { return read_env_trimmed("LUMVALE_CAPTURE_MODE") == std::optional<std::string>("1"); }

std::optional<std::uint16_t> capture_ui_port() {
  auto text = read_env_trimmed("LUMVALE_CAPTURE_UI_PORT");
  if (!text) return std::nullopt;
  auto port = parse_port(*text);
  if (!port || *port < 1024) return std::nullopt;
  return port;
}

namespace {

std::string not_ready_message(const std::string& cause, const fs::path& logs) {
  return cause + ". Startup details are in " + logs.string() +
         ". Restart the app; if this continues, repair or reinstall Corvane.";
}

}  // namespace

bool publish_endpoint_unless_shutting_down(const std::function<void()>& publish) {
  if (shutting_down().load()) return false;
  publish();
  if (!shutting_down().load()) return true;
  // The exit path may have removed the record before it was written.
  remove_endpoint_record("corvane");
  return false;
}

void run_backend_startup(fw::App& app) {
  StartupTimings timings;
  StartupValues values;

  // Node.js runtime.
  auto resource = app.resource_folder();
  const fs::path node = resource ? *resource / "dist-bundle/runtime/node" : fs::path();
  std::error_code error;
  if (!resource || !fs::is_regular_file(node, error)) {
    const std::string message =
        "The bundled Node.js 20 runtime is missing. Rebuild or repair Corvane to restore its desktop runtime.";
    std::cerr << "[corvane] Node.js runtime resolution failed: " << message << std::endl;
    fail_startup(app, "Corvane Runtime Required", message);
    return;
  }
  values.node_path = node;
  record_phase(timings, "node-resolve");

  // UI port and token, published before anything is started.
  const bool capture = capture_mode_enabled();
  std::optional<std::uint16_t> captured = capture ? capture_ui_port() : std::nullopt;
  values.ui_port = captured ? *captured : allocate_loopback_port();
  values.api_token = make_service_token();
  const ApiConfig api{"http://127.0.0.1:" + std::to_string(values.ui_port), values.api_token};
  app.manage(std::make_shared<ApiConfig>(api));

  emit_backend_status(app, false, install_check_status_text(0));

  resource = app.resource_folder();
  if (!resource) fatal("could not resolve resource dir");
  values.resource_folder = *resource;
  values.dist = *resource / "dist-bundle";
  const fs::path ui_folder = values.dist / "ui/dist";

  // The three installation checks at once.
  InstallCheckProgress progress{0};
  const InstallCheckDone done = [&app, &progress](std::uint8_t bit) { mark_install_check_done(app, progress, bit); };
  NodeCheckResult node_result;
  BundleCheckResult bundle_result;
  GuardedThread node_thread("node-check", [&] { node_result = check_node_and_sqlite(values.node_path, values.dist, done); });
  GuardedThread bundle_thread("bundle-check", [&] { bundle_result = verify_bundle_manifest(values.dist, done); });
  const auto required_started = std::chrono::steady_clock::now();
  const auto required_message = check_required_files(values.dist, ui_folder);
  const auto required_ms = elapsed_ms(required_started);
  mark_install_check_done(app, progress, kRequiredFilesCheckBit);
  // Both are joined before either's failure is acted on: each uses this frame's values.
  const bool node_finished = node_thread.join();
  const bool bundle_finished = bundle_thread.join();
  if (!node_finished) fatal("the runtime check thread panicked");
  if (!bundle_finished) fatal("the bundle verification thread panicked");
  record_phase(timings, "bundle-checks");
  record_parallel_phase(timings, "required-files", required_ms);
  record_parallel_phase(timings, "node-and-sqlite", node_result.elapsed_ms);
  record_parallel_phase(timings, "bundle-manifest-hashes", bundle_result.elapsed_ms);

  if (node_result.node_message) {
    emit_backend_status(app, false, "Startup blocked: Node.js runtime check failed");
    std::cerr << "[corvane] Node.js check failed: " << *node_result.node_message << std::endl;
    fail_startup(app, "Corvane Runtime Error", *node_result.node_message);
    return;
  }

  if (!capture) {
    emit_backend_status(app, false, "Publishing installed integration record");
    write_install_record(values.resource_folder, values.node_path, app.package().version);
  }

  std::optional<std::pair<std::string, std::string>> broken;
  if (required_message) {
    broken.emplace("required files", *required_message);
  } else if (node_result.sqlite_message) {
    broken.emplace("bundled SQLite", *node_result.sqlite_message);
  } else if (auto* text = std::get_if<std::string>(&bundle_result.outcome)) {
    broken.emplace("installed file integrity", *text);
  } else if (auto* damaged = std::get_if<DamagedFiles>(&bundle_result.outcome);
             damaged && (!damaged->missing.empty() || !damaged->modified.empty())) {
    broken.emplace("installed file integrity", describe_damaged_files(damaged->missing, damaged->modified));
  }
  if (broken) {
    emit_backend_status(app, false, "Startup blocked: " + broken->first + " check failed");
    std::cerr << "[corvane] standalone bundle verification failed: " << broken->second << std::endl;
    show_repair_dialog(app, broken->second);
    app.request_exit(1);
    return;
  }

  emit_backend_status(app, false, "Installation checks passed; preparing data location");
  record_phase(timings, "install-record");

  // Data folder, configuration and database.
  emit_backend_status(app, false, "Resolving app data location");
  auto data_folder = resolve_data_folder(application_data_folder(), values.resource_folder);
  if (!data_folder) {
    fail_startup(app, "Corvane data location unavailable", data_folder.error());
    return;
  }
  values.data_folder = *data_folder;
  // A folder that takes no writes would lose the sign-in, the logs and the records unseen.
  if (auto prepared = prepare_data_folder(values.data_folder); !prepared) {
    fail_startup(app, "Corvane data location unavailable", prepared.error());
    return;
  }
  emit_backend_status(app, false, "Preparing app configuration");
  values.config_path = resolve_config_file(values.data_folder, values.resource_folder / "corvane.config.json");
  values.llama_pairs = select_unset_env_entries(read_llama_server_env(values.config_path));
  record_phase(timings, "data-root-and-config");
  values.database = choose_database(
      values.data_folder,
      DatabaseChoiceHooks{[&app](const std::string& phase) { emit_backend_status(app, false, phase); },
                          [&app](const std::string& title, const std::string& message) {
                            (void)app.ask({title, message, fw::MessageDialog::Buttons::Ok, "", ""});
                          }});
  record_phase(timings, "database-choice");
  fs::create_directories(values.database.path.parent_path(), error);

  // The services.
  emit_backend_status(app, false, "Starting services");
  const auto controller_port = loopback_port_other_than(values.ui_port, allocate_loopback_port);
  if (!controller_port) fatal("could not allocate a loopback port");
  values.controller_port = *controller_port;
  values.controller_url = "http://127.0.0.1:" + std::to_string(values.controller_port);
  values.controller_token = make_service_token();
  values.brevanth_token = make_service_token();
  values.logs_folder = values.data_folder / "desktop-logs";
  fs::create_directories(values.logs_folder, error);
  set_desktop_log_path(values.logs_folder / "shell.log");
  append_desktop_log("shell started; services starting");

  if (shutting_down().load()) return;
  const auto failures = start_service_children(app, values, timings);
  if (shutting_down().load()) {
    stop_all_sidecars(app);
    return;
  }
  if (!failures.empty()) {
    std::string joined;
    for (const auto& failure : failures) joined += (joined.empty() ? "" : "; ") + failure;
    fail_startup(app, "Corvane services failed to start",
                 "Corvane could not start its local services (" + joined + "). Details are in " +
                     values.logs_folder.string() + ". Restart the app; if this continues, repair or reinstall Corvane.");
    return;
  }

  if (!publish_endpoint_unless_shutting_down([&] {
        publish_corvane_endpoint(api.base, api.token, values.data_folder, values.controller_url, values.brevanth_token);
      })) {
    return;
  }
  emit_backend_status(app, false, "Waiting for services");
  record_phase(timings, "publish-endpoint");

  // From here on a request goes only to a port whose listener is the service started for
  // it, and a service that ends or loses its port ends the start at once.
  ServiceWatch& watch = service_watch(app);
  std::optional<ServiceProblem> problem;
  const auto guard_for = [&watch, &problem](const std::string& name) -> PortGuard {
    return [&watch, &problem, name] {
      problem = watch.startup_problem();
      if (problem) return PortVerdict{PortVerdict::Kind::Refuse, problem->text};
      auto verdict = watched_port_verdict(watch, name);
      if (verdict.kind == PortVerdict::Kind::Refuse) problem = ServiceProblem{name, verdict.reason};
      return verdict;
    };
  };
  const auto fail_not_ready = [&](const std::string& title, const std::string& cause) {
    // A problem of the UI server's is the workflow service's, whichever wait met it.
    const std::string chosen_title =
        problem ? (problem->name == "ui-server" ? std::string("Corvane workflow service is not ready")
                                                : std::string("Corvane services are not ready"))
                : title;
    const std::string message = not_ready_message(cause, values.logs_folder);
    std::cerr << "[corvane] " << message << std::endl;
    fail_startup(app, chosen_title, message);
  };

  if (auto healthy = wait_for_controller(values.controller_url, kControllerWaitDeadline, guard_for("controller"));
      !healthy) {
    fail_not_ready("Corvane services are not ready", healthy.error());
    return;
  }
  record_phase(timings, "controller-ready");
  if (auto admitted = restore_workflow_admission(api, kAdmissionRestoreDeadline, guard_for("ui-server")); !admitted) {
    fail_not_ready("Corvane workflow service is not ready", admitted.error());
    return;
  }
  record_phase(timings, "workflow-admission");
  problem = watch.report_ready([&app] { emit_backend_status(app, true, "Ready"); });
  if (problem) {
    fail_not_ready("", problem->text);
    return;
  }
  record_phase(timings, "backend-ready");
  if (shutting_down().load()) return;

  if (auto engine = find_pellwick_engine_exe(values.resource_folder)) {
    fs::create_directories(values.data_folder / "wendrel", error);
    store_engine_launch_config(app, {*engine, values.data_folder, values.controller_url, values.controller_token,
                                     values.logs_folder});
    const auto outcome = launch_pellwick_engine(app);
    if (outcome.kind == EngineLaunchOutcome::Kind::PortBusy) {
      std::cerr << "[corvane] port " << outcome.port
                << " is already in use by another program; the Pellwick engine was not started "
                   "(close the other engine and use Retry connection)"
                << std::endl;
    } else if (outcome.kind == EngineLaunchOutcome::Kind::Failed) {
      std::cerr << "[corvane] could not start Pellwick engine: " << outcome.error << std::endl;
    }
  }
  record_phase(timings, "pellwick-engine");
  write_startup_timing_log(timings.lines, values.logs_folder);
}

}  // namespace corvane
