// The local API client against the real controller, runner and UI-server stand-ins.
#include "main/services/local_api_client.hpp"

#include <gtest/gtest.h>

#include "standin_process.hpp"
#include "support/headless_app.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace corvane {
namespace {

using nlohmann::json;
using testing::Environment;
using testing::StandinProcess;
using std::chrono::milliseconds;

constexpr char kToken[] = "5f2c0d9e8b7a6f5e4d3c2b1a0f9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a2f10";

// One stand-in service with its journal and a script file that can be rewritten between
// requests.
class Standin {
 public:
  Standin(const std::string& script_name, const std::string& knob_service, std::vector<std::string> args = {},
          Environment extra = {})
      : service_(script_name == "ui-server.cjs" ? "ui-server" : "controller") {
    write_script(json::object());
    extra["CORVANE_STANDIN_JOURNAL"] = journal_path().string();
    extra["CORVANE_STANDIN_" + knob_service + "_SCRIPT"] = script_path().string();
    process_ = std::make_unique<StandinProcess>(script_name, std::move(args), std::move(extra), folder_.path());
  }

  void write_script(const json& script) { testing::write_text(script_path(), script.dump()); }
  std::filesystem::path journal_path() const { return folder_.path() / "journal.jsonl"; }
  std::filesystem::path script_path() const { return folder_.path() / "script.json"; }
  std::string url() const { return process_->url(); }
  // Re-reads the journal on each call and keeps the request lines of this service, as a runner may
  // write to the same file.
  std::vector<json> requests() const { return testing::read_journal(journal_path(), service_, "request"); }
  // Requests from now on only.
  void forget_requests() { skip_ = requests().size(); }
  std::vector<json> new_requests() const {
    auto all = requests();
    return std::vector<json>(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip_, all.size())), all.end());
  }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  // Declared before process_ and so destroyed after it: the folder object outlives the process
  // object that was given its path.
  testing::TempFolder folder_;
  std::string service_;
  std::unique_ptr<StandinProcess> process_;
  size_t skip_ = 0;
};

Standin ui_server(Environment extra = {}) {
  // The server is given the same token that the tests put in ApiConfig, so the journal can mark a
  // request's token as ok or wrong. The object is returned without a move, built directly in the
  // caller's variable.
  extra["CORVANE_API_TOKEN"] = kToken;
  return Standin("ui-server.cjs", "UI_SERVER", {"0"}, std::move(extra));
}

std::string runs_knob(const json& runs) { return runs.dump(); }

std::vector<std::string> paths_of(const std::vector<json>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r["method"].get<std::string>() + " " + r["path"].get<std::string>());
  return out;
}

size_t count_of(const std::vector<std::string>& paths, const std::string& wanted) {
  return static_cast<size_t>(std::count(paths.begin(), paths.end(), wanted));
}

// Counts matches that do not overlap, so "aa" occurs twice in "aaaa". The needle must not be
// empty: the search would then resume at the same place for ever.
size_t occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// Everything the wait asks for: status ok, this service name and an integer count of at least 1.
// Several cases below spoil one of these at a time.
const json kHealthy = {{"status", "ok"}, {"service", "corvane-controller"}, {"runnerCount", 1}};

// --- wait_for_controller -------------------------------------------------------------

TEST(ControllerWait, SucceedsOnceARegisteredRunnerIsCounted) {
  // Controller and runner get the same token, and the runner journals into the controller's file,
  // so one journal tells both sides of the registration.
  const std::string controller_token(64, 'c');
  Standin controller("controller.cjs", "CONTROLLER", {}, {{"CORVANE_TOKENS", controller_token}});
  StandinProcess runner("runner-agent.cjs", {"--config", "/nowhere/corvane.config.json"},
                        {{"CONTROLLER_URL", controller.url()},
                         {"CORVANE_TOKEN", controller_token},
                         {"CORVANE_STANDIN_JOURNAL", controller.journal_path().string()}},
                        controller.folder(), false);

  ASSERT_TRUE(wait_for_controller(controller.url()));

  // The controller counts the runner when it answers, but the runner journals "registered"
  // only after reading that answer, so the line can come a moment after the wait ended.
  auto registered = testing::read_journal(controller.journal_path(), "runner", "registered");
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       registered.empty() && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(milliseconds(50));
    registered = testing::read_journal(controller.journal_path(), "runner", "registered");
  }
  ASSERT_EQ(registered.size(), 1u);
  for (const auto& request : controller.requests()) {
    if (request["path"] != "/health") continue;
    EXPECT_EQ(request["method"], "GET");
    EXPECT_EQ(request["tokenHeader"], false) << "the controller's health carries no token";
  }
}

TEST(ControllerWait, AHealthyFirstAnswerEndsTheWaitWithOneRequest) {
  Standin controller("controller.cjs", "CONTROLLER");
  controller.write_script({{"GET /health", {{"json", kHealthy}}}});
  ASSERT_TRUE(wait_for_controller(controller.url()));
  EXPECT_EQ(paths_of(controller.requests()), std::vector<std::string>{"GET /health"});
}

TEST(ControllerWait, FailsAtItsDeadlineWithTheLastReason) {
  Standin controller("controller.cjs", "CONTROLLER");
  const std::string prefix = "Corvane controller startup timed out: ";
  const std::string health = "GET " + controller.url() + "/health: ";
  struct Case {
    std::string name;
    json answer;  // scripted answer of GET /health; null: the stand-in's own (no runners)
    std::string expected;
    // False where the message goes on with details of the parse failure, so that only its
    // beginning is compared.
    bool exact = true;
  };
  // Only a non-negative integer is taken as a count, so 2.0 and -1 are reported as 0, as is an
  // array. The number is reported even where the name or status is wrong: 3 ready runners of
  // another service still do not end the wait. A 503 fails on its status although its body is
  // healthy, while a 302 gets as far as its body, which is no valid health data.
  const std::vector<Case> cases = {
      {"no runners registered", nullptr, "controller responded but reports 0 ready runners"},
      {"runnerCount as a float",
       {{"body", R"({"status":"ok","service":"corvane-controller","runnerCount":2.0})"}},
       "controller responded but reports 0 ready runners"},
      {"a negative runnerCount",
       {{"json", {{"status", "ok"}, {"service", "corvane-controller"}, {"runnerCount", -1}}}},
       "controller responded but reports 0 ready runners"},
      {"another service with runners",
       {{"json", {{"status", "ok"}, {"service", "other"}, {"runnerCount", 3}}}},
       "controller responded but reports 3 ready runners"},
      {"another status",
       {{"json", {{"status", "starting"}, {"service", "corvane-controller"}, {"runnerCount", 1}}}},
       "controller responded but reports 1 ready runners"},
      {"not an object", {{"json", json::array({kHealthy})}}, "controller responded but reports 0 ready runners"},
      {"not JSON", {{"body", "<html>busy</html>"}}, "controller returned invalid health data: ", false},
      {"a 503",
       {{"status", 503}, {"json", kHealthy}},
       "controller health request failed: " + health + "HTTP status 503"},
      {"a redirect to a healthy answer",
       {{"status", 302}, {"headers", {{"location", "/elsewhere"}}}, {"body", ""}},
       "controller returned invalid health data: ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The redirect's target holds a healthy answer, so following it would end the wait with
    // success and fail the case.
    json script = {{"GET /elsewhere", {{"json", kHealthy}}}};
    if (!c.answer.is_null()) script["GET /health"] = c.answer;
    controller.write_script(script);
    controller.forget_requests();
    // A deadline of several 200 ms steps, so even a loaded machine gets a retry in before it.
    auto waited = wait_for_controller(controller.url(), milliseconds(1000));
    ASSERT_FALSE(waited);
    if (c.exact) EXPECT_EQ(waited.error(), prefix + c.expected);
    else EXPECT_TRUE(waited.error().starts_with(prefix + c.expected)) << waited.error();
    // The stand-in journals a request after answering it, so the last one may land a moment later.
    auto paths = paths_of(controller.new_requests());
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         count_of(paths, "GET /health") < 2 && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(milliseconds(50));
      paths = paths_of(controller.new_requests());
    }
    EXPECT_GE(count_of(paths, "GET /health"), 2u) << "the wait retries until its deadline";
    EXPECT_EQ(count_of(paths, "GET /elsewhere"), 0u) << "redirects are never followed";
  }
}

// Answers every connection with one fixed HTTP reply until destroyed. Plain and in
// process, so a big reply goes out in well under the client's 1 s time-out.
class FixedReplyServer {
 public:
  explicit FixedReplyServer(std::string body) : body_(std::move(body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address leaves the port at 0, so the kernel picks a free one and getsockname writes it
    // back into the same struct. The order is fixed: bind, listen, then read the port.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("could not listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    // Started last, once listener_ and body_ are set; serve reads both without a lock, which works
    // because nothing changes them while the thread runs.
    thread_ = std::thread([this] { serve(); });
  }
  ~FixedReplyServer() {
    ::shutdown(listener_, SHUT_RDWR);
    // Shutting the listener down makes a blocked accept4 return an error on Linux, which ends
    // serve. The join comes before the close, as the descriptor number could otherwise be reused
    // while the thread still accepts on it.
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // A request may arrive in pieces, so reading goes on to the blank line that ends the
      // headers. The GET of the health check has no body to wait for. If the client closes early,
      // the loop ends and the reply is tried anyway.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
      }
      const std::string reply =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
          "Content-Length: " +
          std::to_string(body_.size()) + "\r\n\r\n" + body_;
      for (size_t sent = 0; sent < reply.size();) {
        // send may take only part of a large reply, so the loop continues from the offset. A
        // client that gives up at its size limit may close early; MSG_NOSIGNAL then makes send
        // return an error instead of raising SIGPIPE, which would end the test process.
        const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(client);
    }
  }

  std::string body_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(ControllerWait, AReplyOverOneMebibyteIsRefusedNamingTheLimit) {
  // A healthy answer padded to exactly the limit still counts; one byte more does not.
  const std::string healthy_start = R"({"status":"ok","service":"corvane-controller","runnerCount":1,"pad":")";
  const auto padded = [&](size_t total) {
    // The 2 stands for the closing quote and brace. For a total of 1048576 and a start of n
    // characters, the padding is 1048574 - n, and n + (1048574 - n) + 2 is the total again.
    return healthy_start + std::string(total - healthy_start.size() - 2, 'p') + "\"}";
  };
  {
    FixedReplyServer at_the_limit(padded(1024 * 1024));
    EXPECT_TRUE(wait_for_controller(at_the_limit.url(), milliseconds(10000)));
  }
  FixedReplyServer over_it(padded(1024 * 1024 + 1));
  // A deadline of 0 still allows one request, as the error quotes the outcome of that request. The
  // healthy body shows that size alone is the reason.
  auto waited = wait_for_controller(over_it.url(), milliseconds(0));
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "Corvane controller startup timed out: controller health request failed: GET " +
                                over_it.url() +
                                "/health: the reply is larger than 1048576 bytes (1 MiB), the limit for a local "
                                "service's reply");
}

TEST(ControllerWait, AnAbsentControllerIsAFailedRequest) {
  // Port 1 on loopback has no listener here.
  auto waited = wait_for_controller("http://127.0.0.1:1", milliseconds(300));
  ASSERT_FALSE(waited);
  EXPECT_TRUE(waited.error().starts_with(
      "Corvane controller startup timed out: controller health request failed: GET http://127.0.0.1:1/health: "))
      << waited.error();
}

TEST(LoopbackOnly, OtherHostsAreRefusedWithoutARequest) {
  for (const std::string url : {"http://localhost:1", "http://10.0.0.1:80", "https://127.0.0.1:1"}) {
    SCOPED_TRACE(url);
    auto waited = wait_for_controller(url, milliseconds(0));
    ASSERT_FALSE(waited);
    EXPECT_NE(waited.error().find("refused a request to " + url + "/health"), std::string::npos) << waited.error();
  }
}

// --- restore_workflow_admission --------------------------------------------------------

TEST(RestoreAdmission, OpensAdmissionRetryingUntilTheServerAccepts) {
  auto server = ui_server();
  server.write_script(
      {{"POST /api/workflow-admission", {{"status", 503}, {"json", {{"error", "busy"}}}, {"times", 2}}}});
  ASSERT_TRUE(restore_workflow_admission({server.url(), kToken}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i]["method"], "POST");
    EXPECT_EQ(requests[i]["path"], "/api/workflow-admission");
    EXPECT_EQ(requests[i]["token"], "ok");
    EXPECT_EQ(requests[i]["contentType"], "application/json");
    EXPECT_EQ(requests[i]["body"], json({{"state", "accepting"}, {"reason", "desktop startup"}}));
    EXPECT_EQ(requests[i]["status"], i < 2 ? 503 : 200);
  }
  auto now = testing::http_request("GET", server.url() + "/api/workflow-admission",
                                   {std::string("x-corvane-token: ") + kToken});
  EXPECT_EQ(json::parse(now.body)["state"], "accepting");
}

TEST(RestoreAdmission, AWrongTokenIsRefusedAndReported) {
  auto server = ui_server();
  // A 401 does not end the wait early: the client asks again until the deadline of 1500 ms, which
  // is why at least two requests are journaled.
  auto restored = restore_workflow_admission({server.url(), std::string(64, 'f')}, milliseconds(1500));
  ASSERT_FALSE(restored);
  EXPECT_EQ(restored.error(),
            "could not restore workflow admission: POST " + server.url() + "/api/workflow-admission: HTTP status 401");
  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request["token"], "wrong");
    EXPECT_EQ(request["status"], 401);
  }
  auto now = testing::http_request("GET", server.url() + "/api/workflow-admission",
                                   {std::string("x-corvane-token: ") + kToken});
  EXPECT_NE(json::parse(now.body)["state"], "accepting");
}

TEST(EmptyBase, NoOperationSendsAnything) {
  const ApiConfig none{"", kToken};
  EXPECT_TRUE(restore_workflow_admission(none, milliseconds(0)));
  drain_and_quit(none, true, milliseconds(0));
  stop_provider_services(none);
}

// --- drain_and_quit ----------------------------------------------------------------------

TEST(Drain, WaitsForRunsThatFinishOnTheirOwn) {
  auto server = ui_server(
      {{"CORVANE_STANDIN_UI_SERVER_RUNS", runs_knob({{{"id", "a"}, {"status", "running"}, {"finishAfterMs", 2000}},
                                                     {{"id", "b"}, {"status", "running"}, {"finishAfterMs", 2000}}})}});
  drain_and_quit({server.url(), kToken}, false);

  const auto requests = server.requests();
  // The announcement, a poll that sees 2 and the one that sees 0 make the minimum of three; how
  // many polls lie between depends on timing.
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests.front()["method"], "POST");
  EXPECT_EQ(requests.front()["body"], json({{"state", "draining"}, {"reason", "desktop drain-and-quit requested"}}));
  for (size_t i = 1; i < requests.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(requests[i]["method"], "GET") << "drain mode neither lists nor cancels runs";
    EXPECT_EQ(requests[i]["path"], "/api/workflow-admission");
    EXPECT_EQ(requests[i]["token"], "ok");
    // The last request must be the one that reported 0 and the polls before it 2, so the drain
    // neither stops early nor polls on after the count is down.
    const bool last = i + 1 == requests.size();
    EXPECT_EQ(requests[i]["reply"]["activeExecutionCount"], last ? 0 : 2) << "the drain ends on the first 0";
  }
}

// A drain deadline that leaves room for at least two poll cycles even on a loaded machine,
// for the tests that count cycles of a wait that never ends by itself.
constexpr auto kTwoCycles = std::chrono::milliseconds(2500);

TEST(Drain, CancelModeCancelsRunningRunsBeforeTheFirstPoll) {
  // These characters would change the URL if sent raw: / splits the segment, ? starts a query, # a
  // fragment, % an escape. The two bytes of é are escaped one by one, giving
  // a%2Fb%3Fc%25d%20%23%C3%A9.
  const std::string awkward = "a/b?c%d #\xC3\xA9";
  // Of the seven entries four get a cancel request. The paused run, the one with a numeric id and
  // the plain text are passed over without stopping the rest.
  auto server = ui_server(
      {{"CORVANE_STANDIN_UI_SERVER_RUNS", runs_knob({{{"id", "plain"}, {"status", "running"}},
                                                     {{"id", awkward}, {"status", "running"}},
                                                     {{"id", ".."}, {"status", "running"}},
                                                     {{"id", "resting"}, {"status", "paused"}},
                                                     {{"id", 7}, {"status", "running"}},
                                                     "not a run",
                                                     {{"id", "stubborn"}, {"status", "running"}}})}});
  server.write_script({{"POST /api/workflow-runs/stubborn/cancel", {{"status", 500}, {"json", {{"error", "no"}}}}}});

  ::testing::internal::CaptureStderr();
  drain_and_quit({server.url(), kToken}, true, kTwoCycles);
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();

  const auto requests = server.requests();
  // The order matters: draining is announced before the list is read, and the first poll comes
  // after the cancels. The id .. has its dots escaped, since code that normalises paths would turn
  // /api/workflow-runs/../cancel into /api/cancel.
  const std::vector<std::string> first_cycle = {
      "POST /api/workflow-admission",          "GET /api/workflow-runs",
      "POST /api/workflow-runs/plain/cancel",  "POST /api/workflow-runs/a%2Fb%3Fc%25d%20%23%C3%A9/cancel",
      "POST /api/workflow-runs/%2E%2E/cancel", "POST /api/workflow-runs/stubborn/cancel",
      "GET /api/workflow-admission",
  };
  const auto paths = paths_of(requests);
  ASSERT_GE(paths.size(), first_cycle.size() + 2);
  EXPECT_EQ(std::vector<std::string>(paths.begin(), paths.begin() + 7), first_cycle);
  EXPECT_EQ(requests[0]["body"], json({{"state", "draining"}, {"reason", "desktop cancel-and-quit requested"}}));
  EXPECT_EQ(requests[3]["runId"], awkward);
  EXPECT_EQ(requests[4]["runId"], "..");
  for (size_t i = 2; i <= 5; ++i) {
    EXPECT_EQ(requests[i]["body"], json::object());
    EXPECT_EQ(requests[i]["contentType"], "application/json");
    EXPECT_EQ(requests[i]["token"], "ok");
  }
  // The run with a numeric id keeps the count up; every cycle lists again and retries.
  EXPECT_EQ(requests[6]["reply"]["activeExecutionCount"], 2);
  EXPECT_GE(count_of(paths, "GET /api/workflow-runs"), 2u);
  EXPECT_EQ(count_of(paths, "POST /api/workflow-runs/plain/cancel"), 1u) << "a cancelled run is no longer running";
  const std::string failed = "[corvane] could not cancel workflow stubborn: POST " + server.url() +
                             "/api/workflow-runs/stubborn/cancel: HTTP status 500\n";
  // Each failed attempt writes its own line, so lines and attempts match in number, unlike the
  // unreadable list, which is reported once per call.
  EXPECT_EQ(occurrences(diagnostics, failed), count_of(paths, "POST /api/workflow-runs/stubborn/cancel"));
  EXPECT_EQ(occurrences(diagnostics, "could not enumerate"), 0u);
}

TEST(Drain, AnUnreadableRunsListIsReportedOncePerCall) {
  auto server = ui_server({{"CORVANE_STANDIN_UI_SERVER_RUNS", runs_knob({{{"id", "x"}, {"status", "running"}}})}});
  // The list is usable only if the reply has a success status and is an object whose runs is an
  // array. The 500 carries a well-formed list and is still refused.
  const std::vector<std::pair<std::string, json>> cases = {
      {"a 500", {{"status", 500}, {"json", {{"runs", json::array()}}}}},
      {"not JSON", {{"body", "runs: none"}}},
      {"no runs key", {{"json", {{"items", json::array()}}}}},
      {"runs not an array", {{"json", {{"runs", {{"id", "x"}}}}}}},
      {"an array body", {{"json", json::array()}}},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    server.write_script({{"GET /api/workflow-runs", answer}});
    server.forget_requests();
    ::testing::internal::CaptureStderr();
    drain_and_quit({server.url(), kToken}, true, kTwoCycles);
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    // Equality, not a search: the list fails in at least two cycles, yet stderr holds this line
    // once and nothing else.
    EXPECT_EQ(diagnostics, "[corvane] could not enumerate workflow runs for cancel-and-quit\n");
    const auto paths = paths_of(server.new_requests());
    EXPECT_GE(count_of(paths, "GET /api/workflow-runs"), 2u);
    EXPECT_EQ(count_of(paths, "POST /api/workflow-runs/x/cancel"), 0u);
  }
}

TEST(Drain, OnlyTheInteger0EndsTheWait) {
  auto server = ui_server();
  // None of these is a successful reply with the integer 0: the type, the key or the status is
  // off. Reading 0.0 or "0" loosely, or taking a missing key as 0, would end the drain while runs
  // may still be active.
  const std::vector<std::pair<std::string, json>> cases = {
      {"a float 0.0", {{"body", R"({"activeExecutionCount":0.0})"}}},
      {"a text \"0\"", {{"json", {{"activeExecutionCount", "0"}}}}},
      {"the key missing", {{"json", {{"state", "draining"}}}}},
      {"a 500 that says 0", {{"status", 500}, {"json", {{"activeExecutionCount", 0}}}}},
      {"a redirect to an answer of 0", {{"status", 302}, {"headers", {{"location", "/api/elsewhere"}}}, {"body", ""}}},
  };
  for (const auto& [name, answer] : cases) {
    SCOPED_TRACE(name);
    server.write_script(
        {{"GET /api/workflow-admission", answer}, {"GET /api/elsewhere", {{"json", {{"activeExecutionCount", 0}}}}}});
    server.forget_requests();
    drain_and_quit({server.url(), kToken}, false, kTwoCycles);
    const auto paths = paths_of(server.new_requests());
    EXPECT_GE(count_of(paths, "GET /api/workflow-admission"), 2u) << "the wait went on to its deadline";
    EXPECT_EQ(count_of(paths, "GET /api/elsewhere"), 0u) << "redirects are never followed";
  }
}

TEST(Drain, ASilentServerEndsTheDrainAtItsDeadline) {
  auto server = ui_server({{"CORVANE_STANDIN_UI_SERVER_MODE", "silent"}});
  // Announce (2 s time-out), then one poll (2 s time-out) that outlasts the 1 s deadline.
  const auto outcome = drain_and_quit({server.url(), kToken}, false, milliseconds(1000));
  EXPECT_EQ(paths_of(server.requests()),
            (std::vector<std::string>{"POST /api/workflow-admission", "GET /api/workflow-admission"}));
  EXPECT_FALSE(outcome.answered) << "the quit then skips the provider-services stop";
}

TEST(Drain, ARefusedConnectionEndsTheDrainAtOnce) {
  // Port 1 on loopback has no listener here. Without the end on refusal the drain would poll
  // until its 30 s deadline.
  auto drained = std::async(std::launch::async, [] {
    return drain_and_quit({"http://127.0.0.1:1", kToken}, true, kDrainDeadline);
  });
  // The 20 s bound lies below the 30 s deadline, so it tells an end on refusal from one at the
  // deadline.
  ASSERT_EQ(drained.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(drained.get().answered);
}

TEST(Guard, AGuardThatRefusesThePortKeepsEveryRequestAndItsTokenFromIt) {
  auto server = ui_server();
  const ApiConfig api{server.url(), kToken};
  // Refuse is final and NotListening is temporary: in the two waits the first ends things at once
  // with the guard's own text, while the second lasts until the deadline and its text is put
  // behind the operation's prefix.
  const PortGuard refuse = [] { return PortVerdict{PortVerdict::Kind::Refuse, "Port 1 is held by nc (pid 7)"}; };
  const PortGuard not_listening = [] { return PortVerdict{PortVerdict::Kind::NotListening, "not listening yet"}; };

  auto admitted = restore_workflow_admission(api, milliseconds(5000), refuse);
  ASSERT_FALSE(admitted);
  EXPECT_EQ(admitted.error(), "Port 1 is held by nc (pid 7)") << "a refusal ends the wait at once, with its reason";
  auto waited = wait_for_controller(server.url(), milliseconds(5000), refuse);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), "Port 1 is held by nc (pid 7)");
  EXPECT_FALSE(drain_and_quit(api, true, milliseconds(5000), refuse).answered);
  EXPECT_FALSE(drain_and_quit(api, false, milliseconds(5000), not_listening).answered);
  stop_provider_services(api, refuse);

  auto unheard = restore_workflow_admission(api, milliseconds(600), not_listening);
  ASSERT_FALSE(unheard);
  EXPECT_EQ(unheard.error(), "could not restore workflow admission: not listening yet");
  // The guard is asked before a request is sent, so the journal stays empty and the token has not
  // left the client, even though the server was up all along.
  EXPECT_TRUE(server.requests().empty());
}

// --- the application's forms ---------------------------------------------------------------

TEST(AppForms, UseTheManagedApiConfigAndDoNothingWithoutIt) {
  auto server = ui_server();
  {
    // This app manages no ApiConfig, so both calls find nothing to talk to and return; the running
    // server proves it by an empty journal.
    testing::HeadlessApp without([](fw::AppBuilder&) {});
    drain_and_quit(without.app(), true);
    stop_provider_services(without.app());
  }
  EXPECT_TRUE(server.requests().empty());

  testing::HeadlessApp with([&](fw::AppBuilder& builder) {
    builder.manage(std::make_shared<ApiConfig>(ApiConfig{server.url(), kToken}));
  });
  EXPECT_TRUE(drain_and_quit(with.app(), false).answered);
  stop_provider_services(with.app());
  const auto requests = server.requests();
  EXPECT_EQ(paths_of(requests), (std::vector<std::string>{"POST /api/workflow-admission", "GET /api/workflow-admission",
                                                          "POST /api/provider-services/stop"}));
  EXPECT_EQ(requests.back()["body"], json::object());
  EXPECT_EQ(requests.back()["token"], "ok");
  EXPECT_EQ(requests.back()["contentType"], "application/json");
}

}  // namespace
}  // namespace corvane
