#pragma once
// The shell's blocking client of its own local services: the controller's health and the
// reopening of workflow admission at start-up; the drain (or cancel) of workflow work and
// the provider-services stop at quit and before a relaunch.
//
// Every request goes to 127.0.0.1 only, over plain HTTP, without a proxy and without
// following redirects; each has its own time-out and every wait its own deadline.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "main/services/api_config.hpp"
#include "platform/result.hpp"
#include "platform/url_encoding.hpp"

namespace corvane {

inline constexpr std::chrono::milliseconds kControllerWaitDeadline{20'000};
inline constexpr std::chrono::milliseconds kAdmissionRestoreDeadline{15'000};
inline constexpr std::chrono::milliseconds kDrainDeadline{30'000};

// Asked before every request whether the service's port may get it: only a listener that
// is the service the shell started gets a request (and its token).
struct PortVerdict {
  enum class Kind { Send, NotListening, Refuse } kind = Kind::Send;
  std::string reason;  // why not, for NotListening and Refuse
};
using PortGuard = std::function<PortVerdict()>;

// How the drain went: whether the UI server answered anything at all. A server that never
// answered within the drain is not asked for more on the way out.
struct DrainOutcome {
  bool answered = false;
};

// Polls {controller_url}/health every 200 ms until it reports "ok", "corvane-controller"
// and at least one runner; fails with "Corvane controller startup timed out: {last}". A
// guard that refuses ends the wait at once with its reason.
Status wait_for_controller(const std::string& controller_url,
                           std::chrono::milliseconds deadline = kControllerWaitDeadline, const PortGuard& guard = {});

// Reopens workflow admission ("accepting"), retrying every 250 ms; an empty base succeeds
// without a request. A guard that refuses ends it at once with its reason.
Status restore_workflow_admission(const ApiConfig& api, std::chrono::milliseconds deadline = kAdmissionRestoreDeadline,
                                  const PortGuard& guard = {});

// Announces draining (or cancelling), cancels running runs in cancel mode, and waits until
// the UI server reports no active execution or the deadline has passed. Ends at once when the port refuses the connection or the guard refuses the
// port. Never fails; an empty base does nothing.
DrainOutcome drain_and_quit(const ApiConfig& api, bool cancel, std::chrono::milliseconds deadline = kDrainDeadline,
                            const PortGuard& guard = {});
// The exit path's form, guarded by the UI server's watch: does nothing while ApiConfig is
// not managed.
DrainOutcome drain_and_quit(fw::App& app, bool cancel);

// One request asking the UI server to stop its provider services; its outcome is ignored.
// Not sent when the guard refuses the port.
void stop_provider_services(const ApiConfig& api, const PortGuard& guard = {});
void stop_provider_services(fw::App& app);

class ServiceWatch;
// What the watch says of the service's port, as a guard's verdict.
PortVerdict watched_port_verdict(ServiceWatch& watch, const std::string& service_name);
// The guard of a watched service's requests (ServiceWatch); any port while none is watched.
PortGuard watched_service_guard(fw::App& app, const std::string& service_name);

// One GET without a token header under the same rules (loopback only, no proxy, no
// redirects); 4xx and 5xx fail like transport errors. The reply body.
Result<std::string> loopback_get(const std::string& url, std::chrono::milliseconds timeout);


}  // namespace corvane
