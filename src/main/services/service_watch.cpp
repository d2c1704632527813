/*
 * Decides whether the listener on a service's port belongs to the child the shell started, and
 * combines that with the child's exit status into verdicts and messages. Each check goes from
 * problem_locked through check_port_owner to the holders' parent chains, with the accepted sockets
 * remembered per service. One mutex guards the services and the flags. report_ready divides the
 * time: before it, ends are found by asking the child; after it, the pump's reports produce the
 * text for the page.
 */
#include "main/services/service_watch.hpp"

#include <algorithm>

#include "main/shared/backend_status.hpp"
#include "main/shared/shell_flags.hpp"

namespace corvane {

std::string service_display_name(std::string_view name) {
  if (name == "controller") return "Corvane controller";
  if (name == "ui-server") return "Corvane workflow service";
  if (name == "runner") return "Corvane runner";
  return std::string(name);
}

std::string describe_service_exit(const ChildProcess::Exit& exit) {
  if (exit.exit_code) return "exit code " + std::to_string(*exit.exit_code);
  // Signal 9, for instance, reads as "exit code 137" (128 + 9).
  if (exit.signal) return "exit code " + std::to_string(128 + *exit.signal);
  return "no exit code";
}

PortCheck judge_port_holders(const PortHolders& holders, const std::function<bool(pid_t)>& is_ours) {
  if (holders.inodes.empty()) return {};
  // One stranger is enough: with pid 500 ours and pid 900 not, the answer names pid 900. An empty
  // list skips the loop and must be caught below, or it would count as ours.
  for (const auto& holder : holders.processes) {
    if (is_ours(holder.pid)) continue;
    const std::string program = holder.program.empty() ? "another program" : holder.program;
    return {PortCheck::Kind::Foreign, program + " (pid " + std::to_string(holder.pid) + ")"};
  }
  // A listening socket nobody visible holds belongs to another user's process.
  if (holders.processes.empty()) return {PortCheck::Kind::Foreign, "another program"};
  return {PortCheck::Kind::Ours, ""};
}

bool is_same_or_descendant(pid_t pid, pid_t ancestor) {
  // A parent chain is short; the bound only guards against a table read mid-change.
  for (int depth = 0; depth < 64 && pid > 1; ++depth) {
    // With ancestor 500, a listener 510 started by 500 fails the first round and matches in the
    // second, after one step up.
    if (pid == ancestor) return true;
    const auto parent = parent_process(pid);
    if (!parent) return false;
    pid = *parent;
  }
  return pid == ancestor;
}

PortCheck check_port_owner(std::uint16_t port, pid_t child, std::vector<unsigned long>& trusted_inodes) {
  auto inodes = listening_socket_inodes(port);
  // Both lists are kept sorted, as the comparison depends on order: 812, 790 and 790, 812 are the
  // same sockets.
  std::sort(inodes.begin(), inodes.end());
  // The empty test matters: with nothing listening and nothing remembered, two empty lists would
  // be equal and pass as ours.
  if (!inodes.empty() && inodes == trusted_inodes) return {PortCheck::Kind::Ours, ""};
  PortHolders holders = port_holders(port);
  auto check = judge_port_holders(holders, [child](pid_t pid) { return is_same_or_descendant(pid, child); });
  // Forgotten first, so any result but Ours leaves the list empty; verdict_for relies on that.
  trusted_inodes.clear();
  if (check.kind == PortCheck::Kind::Ours) {
    // Taken from the listing that was judged, not from the earlier one, which may have changed in
    // between.
    trusted_inodes = std::move(holders.inodes);
    std::sort(trusted_inodes.begin(), trusted_inodes.end());
  }
  return check;
}

void ServiceWatch::add(WatchedService service) {
  std::lock_guard lock(mutex_);
  services_.push_back(std::move(service));
}

// The caller must hold mutex_, as the check may rewrite the service's trusted_inodes. The port
// comes before the exit: a child that ended because its port was taken has both problems, and the
// holder's name says more.
std::optional<ServiceProblem> ServiceWatch::problem_locked(WatchedService& service, bool startup) {
  const std::string display = service_display_name(service.name);
  if (service.port && service.child) {
    const auto check = check_port_owner(*service.port, service.child->pid(), service.trusted_inodes);
    if (check.kind == PortCheck::Kind::Foreign) {
      return ServiceProblem{
          service.name, "Port " + std::to_string(*service.port) + " of the " + display + " is held by " + check.holder};
    }
  }
  if (service.child) {
    if (auto exit = service.child->exit_status()) {
      return ServiceProblem{service.name, "The " + display + (startup ? " stopped during start-up (" : " stopped (") +
                                              describe_service_exit(*exit) + ")"};
    }
  }
  return std::nullopt;
}

std::optional<ServiceProblem> ServiceWatch::startup_problem() {
  std::lock_guard lock(mutex_);
  for (auto& service : services_) {
    if (auto problem = problem_locked(service, true)) return problem;
  }
  return std::nullopt;
}

ServiceWatch::Verdict ServiceWatch::verdict_for(const std::string& name, std::string* reason) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(services_.begin(), services_.end(), [&](const auto& s) { return s.name == name; });
  if (it == services_.end()) return Verdict::Trusted;
  // The flag only picks the wording: "stopped during start-up" until "Ready", "stopped"
  // afterwards.
  if (auto problem = problem_locked(*it, !ready_reported_)) {
    if (reason) *reason = problem->text;
    return Verdict::Untrusted;
  }
  // With no problem found, remembered sockets mean that the check just made saw our own listener;
  // an empty list means nobody listens yet.
  if (!it->port || !it->trusted_inodes.empty()) return Verdict::Trusted;
  if (reason) *reason = "the " + service_display_name(name) + " is not listening on port " + std::to_string(*it->port);
  return Verdict::NotListening;
}

// Checks and report share one lock, so emit_ready must not call back into this watch: the mutex is
// not recursive and the call would hang.
std::optional<ServiceProblem> ServiceWatch::report_ready(const std::function<void()>& emit_ready) {
  std::lock_guard lock(mutex_);
  for (auto& service : services_) {
    if (auto problem = problem_locked(service, true)) return problem;
  }
  ready_reported_ = true;
  // Under the lock: an end reported meanwhile comes after "Ready", never before it.
  emit_ready();
  return std::nullopt;
}

std::optional<std::string> ServiceWatch::service_ended(const std::string& name, const ChildProcess::Exit& exit) {
  std::lock_guard lock(mutex_);
  const bool known = std::any_of(services_.begin(), services_.end(), [&](const auto& s) { return s.name == name; });
  // An end before "Ready" is not recorded here; startup_problem and report_ready find it through
  // the child's exit status.
  if (!known || !ready_reported_ || !reporting_) return std::nullopt;
  if (std::find(ended_.begin(), ended_.end(), name) != ended_.end()) return std::nullopt;
  ended_.push_back(name);
  return "The " + service_display_name(name) + " stopped unexpectedly (" + describe_service_exit(exit) +
         "). Restart Corvane to continue.";
}

// Lasts for the life of the watch, as no method turns reporting on again.
void ServiceWatch::stop_reporting() {
  std::lock_guard lock(mutex_);
  reporting_ = false;
}

ServiceWatch& service_watch(fw::App& app) {
  if (auto* watch = app.try_state<ServiceWatch>()) return *watch;
  app.manage(std::make_shared<ServiceWatch>());  // loses harmlessly to a concurrent manage
  // Looked up again instead of keeping the new object, because another thread's watch may be the
  // one that was managed.
  return *app.try_state<ServiceWatch>();
}

void report_service_exit(fw::App& app, const std::string& name, const ChildProcess::Exit& exit) {
  // The children are killed on the way out: that is no news for the page.
  if (shutting_down().load()) return;
  auto text = service_watch(app).service_ended(name, exit);
  // Asked a second time because a quit may have begun while the watch was consulted.
  if (text && !shutting_down().load()) emit_backend_failure(app, *text);
}

}  // namespace corvane
