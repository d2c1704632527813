/*
 * Sends blocking requests to the local services and turns the results into start-up waits, a drain
 * and a stop. Each request passes through one exchange function, which folds transport errors,
 * oversized replies and HTTP errors into a single result. The start-up waits need just that
 * result, while the drain also reads whether the peer answered or refused the connection. The
 * loops ask the port guard again on every round, because a listener can change between two
 * requests.
 */
#include "main/services/local_api_client.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <iostream>
#include <optional>
#include <thread>

#include "main/services/local_api_replies.hpp"
#include "main/services/service_watch.hpp"
#include "platform/http_client.hpp"

namespace corvane {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// These limit single requests, while the deadlines are checked between requests, so a wait can
// overrun. A health check that misses the 20 s deadline at 19.9 s sleeps 0.2 s, may use its full 1
// s, and fails at about 21.1 s.
constexpr milliseconds kHealthTimeout{1'000};
constexpr milliseconds kRestoreTimeout{1'000};
constexpr milliseconds kAnnounceTimeout{2'000};
constexpr milliseconds kRunsListTimeout{3'000};
constexpr milliseconds kCancelTimeout{3'000};
constexpr milliseconds kPollTimeout{2'000};
constexpr milliseconds kStopTimeout{35'000};
constexpr milliseconds kHealthStep{200};
constexpr milliseconds kRestoreStep{250};
constexpr milliseconds kDrainStep{250};

// Every reply the shell reads is a small JSON record; a peer sending more is stopped.
constexpr size_t kMaxReplyBytes = 1024 * 1024;

enum class Method { Get, Post };

// One request's result, with what the quit path needs to know of the peer: whether it
// answered at all, and whether nothing listened on its port.
struct Exchange {
  Result<std::string> body;  // the reply body, or why the request failed
  bool answered = false;
  bool connection_refused = false;
};

// One request, to 127.0.0.1 only (the local services listen nowhere else); 4xx and 5xx
// count as failures like transport errors and time-outs.
Exchange exchange(Method method, const std::string& url, const std::string* token, const std::string* json_body,
                  milliseconds timeout) {
  const std::string what = (method == Method::Get ? "GET " : "POST ") + url;
  HttpRequest request;
  request.url = url;
  request.method = method == Method::Get ? "GET" : "POST";
  request.headers = {"Accept: application/json", "Expect:"};
  if (token != nullptr) request.headers.push_back("x-corvane-token: " + *token);
  if (json_body != nullptr) request.headers.push_back("Content-Type: application/json");
  if (method == Method::Post) request.body = json_body != nullptr ? *json_body : std::string();

  HttpOutcome outcome = http_request(request, loopback_policy(timeout, kMaxReplyBytes));
  Exchange result{std::string(), outcome.answered, outcome.connection_refused};
  // The order picks the message: a request refused before sending keeps its own error text, and an
  // oversized reply is named as such before the general transport case is tried.
  if (outcome.refused) {
    result.body = fail(outcome.error);
  } else if (outcome.body_too_large) {
    result.body = fail(what, "the reply is larger than " + std::to_string(kMaxReplyBytes) +
                                 " bytes (1 MiB), the limit for a local service's reply");
  } else if (!outcome.completed) {
    std::string cause = outcome.error;
    if (!outcome.error_detail.empty()) cause += " (" + outcome.error_detail + ")";
    result.body = fail(what, cause);
  } else if (outcome.status >= 400 && outcome.status < 600) {
    result.body = fail(what, "HTTP status " + std::to_string(outcome.status));
  } else {
    result.body = std::move(outcome.body);
  }
  return result;
}

Result<std::string> send(Method method, const std::string& url, const std::string* token, const std::string* json_body,
                         milliseconds timeout) {
  return exchange(method, url, token, json_body, timeout).body;
}

// The guard's verdict; without a guard every port gets its request.
PortVerdict ask(const PortGuard& guard) { return guard ? guard() : PortVerdict{}; }

// The text is joined before it reaches the stream, so the message and its line feed go out in one
// insertion.
void diagnostic(const std::string& message) { std::cerr << ("[corvane] " + message + "\n") << std::flush; }

// The ordered type keeps keys as written, so "state" precedes "reason" in the request body.
std::string json_text(const nlohmann::ordered_json& value) { return value.dump(); }

// One cancel pass: every run reported "running" gets its cancel request. False when the
// port refused the connection (nothing listens any more).
bool cancel_running_runs(const ApiConfig& api, bool& enumerate_failure_reported, DrainOutcome& outcome) {
  auto list = exchange(Method::Get, api.base + "/api/workflow-runs", &api.token, nullptr, kRunsListTimeout);
  outcome.answered = outcome.answered || list.answered;
  if (list.connection_refused) return false;
  // A failed request and an unreadable body both end up as nullopt here; an empty list means that
  // nothing is running and is no failure.
  const auto runs = list.body ? running_run_ids(*list.body) : std::nullopt;
  if (!runs) {
    // The drain repeats this pass about every 250 ms, so the caller's flag limits the message to
    // one per drain. Returning true lets the drain go on to its poll even though nothing could be
    // cancelled.
    if (!enumerate_failure_reported) diagnostic("could not enumerate workflow runs for cancel-and-quit");
    enumerate_failure_reported = true;
    return true;
  }
  const std::string empty_object = "{}";
  for (const auto& id : *runs) {
    const std::string url = api.base + run_cancel_path(id);
    // A failed cancel does not stop the loop. A run still reported "running" in the next pass is
    // simply sent another request.
    auto cancelled = exchange(Method::Post, url, &api.token, &empty_object, kCancelTimeout);
    outcome.answered = outcome.answered || cancelled.answered;
    // A run id comes from a peer: control characters must not break the one-line diagnostic.
    if (!cancelled.body) diagnostic("could not cancel workflow " + printable(id) + ": " + cancelled.body.error());
    if (cancelled.connection_refused) return false;
  }
  return true;
}

// A failed poll counts as work still active, so a time-out or an HTTP error never ends the drain
// early.
bool no_active_execution(const Result<std::string>& poll) { return poll && reports_no_active_execution(*poll); }

}  // namespace


Status wait_for_controller(const std::string& controller_url, milliseconds deadline, const PortGuard& guard) {
  const std::string url = controller_url + "/health";
  const auto until = Clock::now() + deadline;
  std::string last_failure;
  for (;;) {
    const PortVerdict verdict = ask(guard);
    if (verdict.kind == PortVerdict::Kind::Refuse) return fail(verdict.reason);
    // Nothing listening yet is normal while the controller starts, so this is retried; only Refuse
    // ends the wait early.
    if (verdict.kind == PortVerdict::Kind::NotListening) {
      last_failure = verdict.reason;
    } else if (auto answer = send(Method::Get, url, nullptr, nullptr, kHealthTimeout); !answer) {
      last_failure = "controller health request failed: " + answer.error();
    } else if (auto health = read_reply_json(*answer); !health) {
      last_failure = "controller returned invalid health data: " + health.error();
    } else if (controller_ready(*health)) {
      return {};
    } else {
      last_failure = "controller responded but reports " + std::to_string(reported_runners(*health)) + " ready runners";
    }
    // Tested after the attempt, so even a zero deadline gets one try, and the error carries the
    // cause of the latest one.
    if (Clock::now() >= until) return fail("Corvane controller startup timed out", last_failure);
    std::this_thread::sleep_for(kHealthStep);
  }
}

Status restore_workflow_admission(const ApiConfig& api, milliseconds deadline, const PortGuard& guard) {
  if (api.base.empty()) return {};
  const std::string url = api.base + "/api/workflow-admission";
  const std::string body = json_text({{"state", "accepting"}, {"reason", "desktop startup"}});
  const auto until = Clock::now() + deadline;
  for (;;) {
    const PortVerdict verdict = ask(guard);
    if (verdict.kind == PortVerdict::Kind::Refuse) return fail(verdict.reason);
    // For NotListening no request is made and the guard's reason becomes the failure reported at
    // the deadline.
    std::string failure = verdict.reason;
    if (verdict.kind == PortVerdict::Kind::Send) {
      auto answer = send(Method::Post, url, &api.token, &body, kRestoreTimeout);
      if (answer) return {};
      failure = answer.error();
    }
    if (Clock::now() >= until) return fail("could not restore workflow admission", failure);
    std::this_thread::sleep_for(kRestoreStep);
  }
}

DrainOutcome drain_and_quit(const ApiConfig& api, bool cancel, milliseconds deadline, const PortGuard& guard) {
  DrainOutcome outcome;
  if (api.base.empty()) return outcome;
  // A service that has ended, or whose port is not its own, has no work to drain.
  const auto reachable = [&guard] { return ask(guard).kind == PortVerdict::Kind::Send; };
  if (!reachable()) return outcome;
  const std::string admission_url = api.base + "/api/workflow-admission";
  const std::string announce = json_text(
      {{"state", "draining"},
       {"reason", cancel ? "desktop cancel-and-quit requested" : "desktop drain-and-quit requested"}});
  auto announced = exchange(Method::Post, admission_url, &api.token, &announce, kAnnounceTimeout);
  outcome.answered = announced.answered;
  // Only a refused connection ends the drain here. After a time-out or an HTTP error the
  // announcement is not repeated, but polling still goes ahead.
  if (announced.connection_refused) return outcome;

  // The clock starts after the announcement, whose own limit of 2 s therefore comes on top of the
  // deadline.
  const auto until = Clock::now() + deadline;
  bool enumerate_failure_reported = false;
  for (;;) {
    // Checked once per round, so a started round runs to its end. With a 30 s deadline, a cancel
    // round begun at 29.9 s that lists for 3 s, cancels two runs at 3 s each and polls for 2 s
    // ends near 40.9 s.
    if (Clock::now() >= until || !reachable()) return outcome;
    // Cancelling precedes the poll in every round, so runs that appear after the first pass are
    // caught too.
    if (cancel && !cancel_running_runs(api, enumerate_failure_reported, outcome)) return outcome;
    auto poll = exchange(Method::Get, admission_url, &api.token, nullptr, kPollTimeout);
    outcome.answered = outcome.answered || poll.answered;
    if (poll.connection_refused || no_active_execution(poll.body)) return outcome;
    std::this_thread::sleep_for(kDrainStep);
  }
}

DrainOutcome drain_and_quit(fw::App& app, bool cancel) {
  const ApiConfig* api = app.try_state<ApiConfig>();
  if (api == nullptr) return {};
  // Works on a copy, so base and token stay the same throughout the blocking drain.
  return drain_and_quit(ApiConfig(*api), cancel, kDrainDeadline, watched_service_guard(app, "ui-server"));
}

void stop_provider_services(const ApiConfig& api, const PortGuard& guard) {
  // NotListening skips the request just as Refuse does; there is no retry.
  if (api.base.empty() || ask(guard).kind != PortVerdict::Kind::Send) return;
  const std::string empty_object = "{}";
  (void)send(Method::Post, api.base + "/api/provider-services/stop", &api.token, &empty_object, kStopTimeout);
}

Result<std::string> loopback_get(const std::string& url, milliseconds timeout) {
  return send(Method::Get, url, nullptr, nullptr, timeout);
}

void stop_provider_services(fw::App& app) {
  const ApiConfig* api = app.try_state<ApiConfig>();
  if (api == nullptr) return;
  stop_provider_services(ApiConfig(*api), watched_service_guard(app, "ui-server"));
}

PortVerdict watched_port_verdict(ServiceWatch& watch, const std::string& service_name) {
  std::string reason;
  switch (watch.verdict_for(service_name, &reason)) {
    case ServiceWatch::Verdict::Trusted:
      return PortVerdict{};
    case ServiceWatch::Verdict::NotListening:
      return PortVerdict{PortVerdict::Kind::NotListening, reason};
    case ServiceWatch::Verdict::Untrusted:
      break;
  }
  // Reached for Untrusted and for any value the switch does not name, so an unknown verdict
  // refuses the port.
  return PortVerdict{PortVerdict::Kind::Refuse, reason};
}

PortGuard watched_service_guard(fw::App& app, const std::string& service_name) {
  ServiceWatch* watch = app.try_state<ServiceWatch>();
  // An empty guard makes ask() answer Send, so requests go out unchecked when no watch is managed.
  if (watch == nullptr) return {};
  // The guard holds a bare pointer to the watch, which must outlive it; the name is copied, so the
  // caller's string may go.
  return [watch, service_name] { return watched_port_verdict(*watch, service_name); };
}

}  // namespace corvane
