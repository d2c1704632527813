#pragma once
// The shell's blocking client of its own local services: the controller's health and the
// reopening of workflow admission at start-up; the drain (or cancel) of workflow work and
// the provider-services stop at quit and before a relaunch.
//
// Every request goes to 127.0.0.1 only, over plain HTTP, without a proxy and without
// following redirects; each has its own time-out and every wait its own deadline.
#include <chrono>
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

// Polls {controller_url}/health every 200 ms until it reports "ok", "corvane-controller"
// and at least one runner; fails with "Corvane controller startup timed out: {last}".
Status wait_for_controller(const std::string& controller_url,
                           std::chrono::milliseconds deadline = kControllerWaitDeadline);

// Reopens workflow admission ("accepting"), retrying every 250 ms; an empty base succeeds
// without a request.
Status restore_workflow_admission(const ApiConfig& api,
                                  std::chrono::milliseconds deadline = kAdmissionRestoreDeadline);

// Announces draining (or cancelling), cancels running runs in cancel mode, and waits until
// the UI server reports no active execution or the deadline has passed. Never fails; an
// empty base does nothing.
void drain_and_quit(const ApiConfig& api, bool cancel, std::chrono::milliseconds deadline = kDrainDeadline);
// The exit path's form: does nothing while ApiConfig is not managed.
void drain_and_quit(fw::App& app, bool cancel);

// One request asking the UI server to stop its provider services; its outcome is ignored.
void stop_provider_services(const ApiConfig& api);
void stop_provider_services(fw::App& app);

// One GET without a token header under the same rules (loopback only, no proxy, no
// redirects); 4xx and 5xx fail like transport errors. The reply body.
Result<std::string> loopback_get(const std::string& url, std::chrono::milliseconds timeout);


}  // namespace corvane
