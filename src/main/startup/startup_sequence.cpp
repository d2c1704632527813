#include "main/startup/startup_sequence.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <expected>
#include <iostream>

#include "lumvale_paths/endpoint_records.hpp"
#include "lumvale_paths/install_record.hpp"
#include "main/services/api_config.hpp"
#include "main/shared/backend_status.hpp"
#include "main/log/desktop_log.hpp"
#include "main/engine/engine_port.hpp"
#include "main/engine/engine_supervisor.hpp"
#include "main/services/local_api_client.hpp"
#include "main/services/service_children.hpp"
#include "main/services/service_watch.hpp"
#include "main/services/sidecars.hpp"
#include "main/shared/shell_flags.hpp"
#include "main/startup/startup_progress.hpp"
#include "platform/crypto.hpp"
#include "platform/env.hpp"
#include "platform/fatal_error.hpp"
#include "platform/known_folders.hpp"
#include "setup/bundle_manifest.hpp"
#include "setup/damaged_files.hpp"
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

bool publish_endpoint_unless_shutting_down(const std::function<void()>& publish) {
  if (shutting_down().load()) return false;
  publish();
  if (!shutting_down().load()) return true;
  // The exit path may have removed the record before it was written.
  remove_endpoint_record("corvane");
  return false;
}

namespace {

// Why a start went no further: a phase that cannot go on returns one. A failure ends in
// one dialog and exit code 1; an exit requested meanwhile ends the start without a word.
struct StartupStop {
  enum class Kind { Failed, NeedsRepair, ShuttingDown };
  Kind kind = Kind::Failed;
  std::string title;    // Failed: the dialog's title; the repair dialog has its own
  std::string message;  // the dialog's text
  // When set, the start-up status says this before the dialog shows.
  std::optional<std::string> status;
  // When set, standard error gets "[corvane] {logged_as}: {message}" first ("" leaves out
  // the "{logged_as}: ").
  std::optional<std::string> logged_as;
};

using Step = std::expected<void, StartupStop>;

std::unexpected<StartupStop> stopped(StartupStop stop) { return std::unexpected(std::move(stop)); }

std::unexpected<StartupStop> stopped_for_exit() { return stopped({.kind = StartupStop::Kind::ShuttingDown}); }

// The one place a start that went no further is reported.
void report_stop(fw::App& app, const StartupStop& stop) {
  if (stop.kind == StartupStop::Kind::ShuttingDown) return;
  if (stop.status) emit_backend_status(app, false, *stop.status);
  if (stop.logged_as) {
    std::cerr << "[corvane] " << (stop.logged_as->empty() ? "" : *stop.logged_as + ": ") << stop.message << std::endl;
  }
  if (stop.kind == StartupStop::Kind::NeedsRepair) {
    show_repair_dialog(app, stop.message);
    app.request_exit(1);
    return;
  }
  fail_startup(app, stop.title, stop.message);
}

// What the phases hand on to each other.
struct Startup {
  fw::App& app;
  StartupTimings timings;
  StartupValues values;
  ApiConfig api;
  bool capture = false;
  // Written to the shell log once it has a place: the record is written before the data
  // folder is known.
  std::optional<std::string> install_record_failure;
};

Step resolve_node_runtime(Startup& start) {
  const auto resource = start.app.resource_folder();
  const fs::path node = resource ? *resource / "dist-bundle/runtime/node" : fs::path();
  std::error_code error;
  if (!resource || !fs::is_regular_file(node, error)) {
    return stopped({.title = "Corvane Runtime Required",
                    .message = "The bundled Node.js 20 runtime is missing. Rebuild or repair Corvane to restore its "
                               "desktop runtime.",
                    .logged_as = "Node.js runtime resolution failed"});
  }
  start.values.node_path = node;
  record_phase(start.timings, "node-resolve");
  return {};
}

// The UI port and the API token, published before anything is started.
Step publish_api_config(Startup& start) {
  start.capture = capture_mode_enabled();
  const std::optional<std::uint16_t> captured = start.capture ? capture_ui_port() : std::nullopt;
  start.values.ui_port = captured ? *captured : allocate_loopback_port();
  start.values.api_token = make_service_token();
  start.api = {"http://127.0.0.1:" + std::to_string(start.values.ui_port), start.values.api_token};
  start.app.manage(std::make_shared<ApiConfig>(start.api));
  emit_backend_status(start.app, false, install_check_status_text(0));
  return {};
}

struct InstallChecks {
  std::optional<std::string> required_files_message;
  NodeCheckResult node;
  BundleCheckResult bundle;
};

// The three installation checks at once: the required files on this thread, the runtime
// and the manifest's hashes on threads of their own.
InstallChecks run_install_checks(Startup& start) {
  const auto resource = start.app.resource_folder();
  if (!resource) fatal("could not resolve resource dir");
  StartupValues& values = start.values;
  values.resource_folder = *resource;
  values.dist = *resource / "dist-bundle";

  InstallChecks checks;
  InstallCheckProgress progress{0};
  fw::App& app = start.app;
  const InstallCheckDone done = [&app, &progress](std::uint8_t bit) { mark_install_check_done(app, progress, bit); };
  GuardedThread node_thread("node-check",
                            [&] { checks.node = check_node_and_sqlite(values.node_path, values.dist, done); });
  GuardedThread bundle_thread("bundle-check", [&] { checks.bundle = verify_bundle_manifest(values.dist, done); });
  const auto required_started = std::chrono::steady_clock::now();
  checks.required_files_message = check_required_files(values.dist, values.dist / "ui/dist");
  const auto required_ms = elapsed_ms(required_started);
  mark_install_check_done(app, progress, kRequiredFilesCheckBit);
  // Both are joined before either's failure is acted on: each uses this frame's values.
  const bool node_finished = node_thread.join();
  const bool bundle_finished = bundle_thread.join();
  if (!node_finished) fatal("the runtime check thread panicked");
  if (!bundle_finished) fatal("the bundle verification thread panicked");
  record_phase(start.timings, "bundle-checks");
  record_parallel_phase(start.timings, "required-files", required_ms);
  record_parallel_phase(start.timings, "node-and-sqlite", checks.node.elapsed_ms);
  record_parallel_phase(start.timings, "bundle-manifest-hashes", checks.bundle.elapsed_ms);
  return checks;
}

struct BrokenInstallation {
  std::string check;  // as the status names it
  std::string text;   // the repair dialog's
};

// The first check of the installed files that failed, in the order the user is told.
std::optional<BrokenInstallation> broken_installation(const InstallChecks& checks) {
  if (checks.required_files_message) return BrokenInstallation{"required files", *checks.required_files_message};
  if (checks.node.sqlite_message) return BrokenInstallation{"bundled SQLite", *checks.node.sqlite_message};
  if (auto* text = std::get_if<std::string>(&checks.bundle.outcome)) {
    return BrokenInstallation{"installed file integrity", *text};
  }
  if (auto* damaged = std::get_if<DamagedFiles>(&checks.bundle.outcome);
      damaged && (!damaged->missing.empty() || !damaged->modified.empty())) {
    return BrokenInstallation{"installed file integrity", describe_damaged_files(damaged->missing, damaged->modified)};
  }
  return std::nullopt;
}

// A runtime that cannot run stops the start before the install record; damaged files
// stop it after, with the repair dialog.
Step check_installation(Startup& start) {
  const InstallChecks checks = run_install_checks(start);
  if (checks.node.node_message) {
    return stopped({.title = "Corvane Runtime Error",
                    .message = *checks.node.node_message,
                    .status = "Startup blocked: Node.js runtime check failed",
                    .logged_as = "Node.js check failed"});
  }
  if (!start.capture) {
    emit_backend_status(start.app, false, "Publishing installed integration record");
    // Siblings can do without the record, so the start goes on; the shell log keeps the cause.
    if (auto written = write_install_record(start.values.resource_folder, start.values.node_path,
                                            start.app.package().version);
        !written) {
      start.install_record_failure = written.error();
    }
  }
  if (auto broken = broken_installation(checks)) {
    return stopped({.kind = StartupStop::Kind::NeedsRepair,
                    .message = broken->text,
                    .status = "Startup blocked: " + broken->check + " check failed",
                    .logged_as = "standalone bundle verification failed"});
  }
  emit_backend_status(start.app, false, "Installation checks passed; preparing data location");
  record_phase(start.timings, "install-record");
  return {};
}

// The data folder, the configuration and the database.
Step prepare_data(Startup& start) {
  fw::App& app = start.app;
  StartupValues& values = start.values;
  emit_backend_status(app, false, "Resolving app data location");
  auto data_folder = resolve_data_folder(application_data_folder(), values.resource_folder);
  if (!data_folder) return stopped({.title = "Corvane data location unavailable", .message = data_folder.error()});
  values.data_folder = *data_folder;
  // A folder that takes no writes would lose the sign-in, the logs and the records unseen.
  if (auto prepared = prepare_data_folder(values.data_folder); !prepared) {
    return stopped({.title = "Corvane data location unavailable", .message = prepared.error()});
  }
  emit_backend_status(app, false, "Preparing app configuration");
  values.config_path = resolve_config_file(values.data_folder, values.resource_folder / "corvane.config.json");
  values.llama_pairs = select_unset_env_entries(read_llama_server_env(values.config_path));
  record_phase(start.timings, "data-root-and-config");
  values.database = choose_database(
      values.data_folder,
      DatabaseChoiceHooks{[&app](const std::string& phase) { emit_backend_status(app, false, phase); },
                          [&app](const std::string& title, const std::string& message) {
                            (void)app.ask({title, message, fw::MessageDialog::Buttons::Ok, "", ""});
                          }});
  record_phase(start.timings, "database-choice");
  std::error_code error;
  fs::create_directories(values.database.path.parent_path(), error);
  return {};
}

// "{name}: {error}" entries, one for each part of the services' start that failed.
std::unexpected<StartupStop> services_failed(const std::vector<std::string>& failures, const fs::path& logs) {
  std::string joined;
  for (const auto& failure : failures) joined += (joined.empty() ? "" : "; ") + failure;
  return stopped({.title = "Corvane services failed to start",
                  .message = "Corvane could not start its local services (" + joined + "). Details are in " +
                             logs.string() + ". Restart the app; if this continues, repair or reinstall Corvane."});
}

Step start_services(Startup& start) {
  StartupValues& values = start.values;
  emit_backend_status(start.app, false, "Starting services");
  const auto controller_port = loopback_port_other_than(values.ui_port, allocate_loopback_port);
  if (!controller_port) fatal("could not allocate a loopback port");
  values.controller_port = *controller_port;
  values.controller_url = "http://127.0.0.1:" + std::to_string(values.controller_port);
  values.controller_token = make_service_token();
  values.brevanth_token = make_service_token();
  values.logs_folder = values.data_folder / "desktop-logs";
  std::error_code error;
  fs::create_directories(values.logs_folder, error);
  set_desktop_log_path(values.logs_folder / "shell.log");
  append_desktop_log("shell started; services starting");
  if (start.install_record_failure) append_desktop_log(*start.install_record_failure);

  if (shutting_down().load()) return stopped_for_exit();
  values.engine_port = pellwick_engine_port();
  const auto failures = start_service_children(
      start.app, values, [&start](const std::string& name) { record_phase(start.timings, "spawn-" + name); });
  if (shutting_down().load()) {
    stop_all_sidecars(start.app);
    return stopped_for_exit();
  }
  if (!failures.empty()) return services_failed(failures, values.logs_folder);
  return {};
}

// The family's other programs reach the services only through the endpoint record: a
// start that cannot publish it has not started them for anyone but its own window.
Step publish_endpoint(Startup& start) {
  const StartupValues& values = start.values;
  Status published;
  if (!publish_endpoint_unless_shutting_down([&] {
        published = publish_corvane_endpoint(start.api.base, start.api.token, values.data_folder, values.controller_url,
                                             values.brevanth_token);
      })) {
    return stopped_for_exit();
  }
  if (!published) {
    append_desktop_log(published.error());
    return services_failed({"endpoint record: " + published.error()}, values.logs_folder);
  }
  emit_backend_status(start.app, false, "Waiting for services");
  record_phase(start.timings, "publish-endpoint");
  return {};
}

std::string not_ready_message(const std::string& cause, const fs::path& logs) {
  return cause + ". Startup details are in " + logs.string() +
         ". Restart the app; if this continues, repair or reinstall Corvane.";
}

// From here on a request goes only to a port whose listener is the service started for
// it, and a service that ends or loses its port ends the start at once.
Step wait_until_ready(Startup& start) {
  fw::App& app = start.app;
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
  const auto not_ready = [&](const std::string& title, const std::string& cause) {
    // A problem of the UI server's is the workflow service's, whichever wait met it.
    const std::string chosen_title = problem ? (problem->name == "ui-server"
                                                    ? std::string("Corvane workflow service is not ready")
                                                    : std::string("Corvane services are not ready"))
                                             : title;
    return stopped(
        {.title = chosen_title, .message = not_ready_message(cause, start.values.logs_folder), .logged_as = ""});
  };

  if (auto healthy = wait_for_controller(start.values.controller_url, kControllerWaitDeadline, guard_for("controller"));
      !healthy) {
    return not_ready("Corvane services are not ready", healthy.error());
  }
  record_phase(start.timings, "controller-ready");
  if (auto admitted = restore_workflow_admission(start.api, kAdmissionRestoreDeadline, guard_for("ui-server"));
      !admitted) {
    return not_ready("Corvane workflow service is not ready", admitted.error());
  }
  record_phase(start.timings, "workflow-admission");
  problem = watch.report_ready([&app] { emit_backend_status(app, true, "Ready"); });
  if (problem) return not_ready("", problem->text);
  record_phase(start.timings, "backend-ready");
  if (shutting_down().load()) return stopped_for_exit();
  return {};
}

// The engine comes last, and a launch that fails is only logged: the page offers
// "Retry connection".
void start_engine(Startup& start) {
  const StartupValues& values = start.values;
  if (auto engine = find_pellwick_engine_exe(values.resource_folder)) {
    std::error_code error;
    fs::create_directories(values.data_folder / "wendrel", error);
    store_engine_launch_config(
        start.app, {*engine, values.data_folder, values.controller_url, values.controller_token, values.logs_folder});
    const auto outcome = launch_pellwick_engine(start.app);
    if (outcome.kind == EngineLaunchOutcome::Kind::PortBusy) {
      std::cerr << "[corvane] port " << outcome.port
                << " is already in use by another program; the Pellwick engine was not started "
                   "(close the other engine and use Retry connection)"
                << std::endl;
    } else if (outcome.kind == EngineLaunchOutcome::Kind::Failed) {
      std::cerr << "[corvane] could not start Pellwick engine: " << outcome.error << std::endl;
    }
  }
  record_phase(start.timings, "pellwick-engine");
}

}  // namespace

void run_backend_startup(fw::App& app) {
  using Phase = Step (*)(Startup&);
  static constexpr Phase kPhases[] = {resolve_node_runtime, publish_api_config, check_installation, prepare_data,
                                      start_services,       publish_endpoint,   wait_until_ready};
  Startup start{.app = app};
  for (const Phase phase : kPhases) {
    if (auto done = phase(start); !done) {
      report_stop(app, done.error());
      return;
    }
  }
  start_engine(start);
  write_startup_timing_log(start.timings.lines, start.values.logs_folder);
}

}  // namespace corvane
