#pragma once
// What the shell knows of the services it started: whose listener answers on each port,
// and which service has ended. A token goes only to a port whose listener is the service
// child the shell started (or one of its descendants); a service that ends after "Ready"
// turns the start-up status to not ready.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/app.hpp"
#include "platform/child_process.hpp"
#include "platform/port_owner.hpp"

namespace corvane {

// "Corvane controller", "Corvane workflow service" (the UI server, which admits workflow
// work), "Corvane runner"; any other name as it is.
std::string service_display_name(std::string_view name);

// "exit code N"; a child ended by signal S reads as the shell's code 128 + S.
std::string describe_service_exit(const ChildProcess::Exit& exit);

// Whom the listener on a service's port belongs to.
struct PortCheck {
  enum class Kind { Ours, NotListening, Foreign } kind = Kind::NotListening;
  std::string holder;  // Foreign: "{program} (pid {pid})", or "another program" when unseen
};

// Judges what was seen listening on the port: ours when at least one holder is seen and
// every holder is `is_ours`; not listening without a listening socket; foreign otherwise
// (a stranger among the holders, or sockets whose holder cannot be seen).
PortCheck judge_port_holders(const PortHolders& holders, const std::function<bool(pid_t)>& is_ours);

// `pid` is `ancestor` or one of its descendants (by the parent chain in /proc).
bool is_same_or_descendant(pid_t pid, pid_t ancestor);

// The listener on `port` judged against the process tree of `child`. `trusted_inodes`
// remembers the sockets last found to be ours: while the port lists exactly those, no
// process scan is needed.
PortCheck check_port_owner(std::uint16_t port, pid_t child, std::vector<unsigned long>& trusted_inodes);

struct WatchedService {
  std::string name;                   // "controller", "ui-server", "runner"
  std::optional<std::uint16_t> port;  // where it listens, when it listens
  std::shared_ptr<ChildProcess> child;
  std::vector<unsigned long> trusted_inodes;
};

// Why a service can no longer be trusted or used: it ended, or a stranger holds its port.
struct ServiceProblem {
  std::string name;
  std::string text;  // a sentence fragment, e.g. "the Corvane runner stopped during start-up (exit code 1)"
};

// Managed state: the started services, and whether "Ready" has been reported.
class ServiceWatch {
 public:
  void add(WatchedService service);

  // The first problem among all services in start order: a foreign listener on a port, else
  // a service that has ended.
  std::optional<ServiceProblem> startup_problem();

  // Before a request to the service `name`: ours and listening (nothing), not listening
  // yet, or a problem. A service that is not watched is always "ours".
  enum class Verdict { Trusted, NotListening, Untrusted };
  Verdict verdict_for(const std::string& name, std::string* reason = nullptr);

  // Reports "Ready" through `emit_ready` unless a service has ended or lost its port;
  // the problem otherwise. From then on an ending service is reported by `service_ended`.
  std::optional<ServiceProblem> report_ready(const std::function<void()>& emit_ready);

  // A service's child has ended. After "Ready" (and outside a quit), the text for the
  // front end: "The {display name} stopped unexpectedly ({exit}). Restart Corvane to
  // continue."; nothing before "Ready", for a repeated end, or for an unknown name.
  std::optional<std::string> service_ended(const std::string& name, const ChildProcess::Exit& exit);

  // The services are being ended on purpose (a relaunch): their ends are no news.
  void stop_reporting();

 private:
  std::optional<ServiceProblem> problem_locked(WatchedService& service, bool startup);
  std::mutex mutex_;
  std::vector<WatchedService> services_;
  std::vector<std::string> ended_;
  bool ready_reported_ = false;
  bool reporting_ = true;
};

// The managed watch; managed now (empty) when the application has none yet.
ServiceWatch& service_watch(fw::App& app);

// The pump's report of a service child's end: after "Ready", the status turns to not ready
// with the text of `service_ended`, unless the shell is quitting.
void report_service_exit(fw::App& app, const std::string& name, const ChildProcess::Exit& exit);

}  // namespace corvane
