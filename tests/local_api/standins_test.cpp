// The stand-in services themselves: what other tests rely on them to check and record.
#include <gtest/gtest.h>

#include "standin_process.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace corvane::testing {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

// As long as the wrong token of 64 zeros used below, so a refusal of that one cannot be put down
// to its length.
constexpr char kApiToken[] = "a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8f90";
constexpr char kAppOrigin[] = "corvane-app://localhost";

// Gives nullopt when the interfaces cannot be listed or the machine has no IPv4 address besides
// loopback; the caller then skips its check.
std::optional<std::string> first_non_loopback_ipv4() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return std::nullopt;
  std::optional<std::string> found;
  for (ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
    // An interface may have no address at all, and the cast below is valid for AF_INET entries
    // alone.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {0};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
    if (!std::string_view(text).starts_with("127.")) found = text;
  }
  ::freeifaddrs(list);
  return found;
}

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Member order matters: the paths are derived from folder, and server comes last so that it is
// destroyed first, ending the process before the folder object goes.
struct UiServerSetup {
  TempFolder folder;
  std::filesystem::path journal = folder.path() / "journal.jsonl";
  std::filesystem::path dist = folder.path() / "dist";
  std::unique_ptr<StandinProcess> server;

  UiServerSetup() {
    std::filesystem::create_directories(dist / "assets");
    write_text(dist / "index.html", "<!doctype html><title>app</title>");
    write_text(dist / "assets" / "app.js", "console.log('app');");
    // Lies beside dist, one level above the served root, as the target of the path traversal
    // cases.
    write_text(folder.path() / "secret.txt", "not for the page");
    // Started once the files exist. The constructor returns after the port has been announced, so
    // url() can be used straight away. The host asks for all interfaces on purpose, for the
    // loopback test, and the run r1 is there for the token test to try to cancel.
    server = std::make_unique<StandinProcess>(
        "ui-server.cjs", std::vector<std::string>{"0"},
        Environment{{"CORVANE_API_TOKEN", kApiToken},
                    {"CORVANE_UI_DIST", dist.string()},
                    {"CORVANE_UI_HOST", "0.0.0.0"},
                    {"CORVANE_STANDIN_JOURNAL", journal.string()},
                    {"CORVANE_STANDIN_UI_SERVER_RUNS", R"([{"id":"r1","status":"running"}])"}},
        folder.path());
  }
  std::string url(const std::string& path) const { return server->url() + path; }
};

TEST(UiServerStandin, EveryApiRouteNeedsTheToken) {
  UiServerSetup setup;
  // The last route stands for an unknown path: it too must give 401 and not 404, so the token is
  // checked before the route is looked up.
  const std::vector<std::pair<std::string, std::string>> routes = {
      {"GET", "/api/workflow-admission"},       {"POST", "/api/workflow-admission"},     {"GET", "/api/workflow-runs"},
      {"POST", "/api/workflow-runs/r1/cancel"}, {"POST", "/api/provider-services/stop"}, {"GET", "/api/anything-else"},
  };
  // Sent with each request, the GETs included, so a POST is refused for its token and not for
  // lacking a body.
  const std::string body = R"({"state":"draining","reason":"test"})";
  for (const auto& [method, path] : routes) {
    SCOPED_TRACE(method + " " + path);
    const auto missing = http_request(method, setup.url(path), {"content-type: application/json"}, body);
    EXPECT_EQ(missing.status, 401);
    const auto wrong = http_request(
        method, setup.url(path), {"content-type: application/json", "x-corvane-token: " + std::string(64, '0')}, body);
    EXPECT_EQ(wrong.status, 401);
  }
  // The loop tried to cancel r1 without a valid token. Its status must still be "running", which
  // shows the refusal came before any effect.
  auto runs = http_request("GET", setup.url("/api/workflow-runs"), {"x-corvane-token: " + std::string(kApiToken)});
  EXPECT_EQ(runs.status, 200);
  EXPECT_EQ(json::parse(runs.body)["runs"][0]["status"], "running") << "refused requests changed nothing";

  // Each comparison adds 0 or 1. Six routes tried both ways must give 6 and 6; the accepted
  // request above adds to neither count.
  size_t missing = 0, wrong = 0;
  for (const auto& entry : read_journal(setup.journal, "ui-server", "request")) {
    missing += entry["token"] == "missing";
    wrong += entry["token"] == "wrong";
  }
  EXPECT_EQ(missing, routes.size());
  EXPECT_EQ(wrong, routes.size());
}

TEST(UiServerStandin, AnswersTheAppOriginsPreflightsAndOnlyThose) {
  UiServerSetup setup;
  // Carries no token, as browsers do not put custom header values into a preflight, and must be
  // answered all the same.
  const auto preflight = http_request("OPTIONS", setup.url("/api/workflow-runs"),
                                      {std::string("Origin: ") + kAppOrigin, "Access-Control-Request-Method: POST",
                                       "Access-Control-Request-Headers: x-corvane-token, content-type"});
  EXPECT_EQ(preflight.status, 204);
  // at() throws when the header is absent, which fails the test just as a wrong value does.
  EXPECT_EQ(preflight.headers.at("access-control-allow-origin"), kAppOrigin);
  EXPECT_NE(preflight.headers.at("access-control-allow-headers").find("x-corvane-token"), std::string::npos);
  EXPECT_NE(preflight.headers.at("access-control-allow-methods").find("POST"), std::string::npos);

  const auto foreign = http_request("OPTIONS", setup.url("/api/workflow-runs"),
                                    {"Origin: http://evil.example", "Access-Control-Request-Method: POST"});
  EXPECT_EQ(foreign.status, 403);
  // Besides the 403, the allow header itself has to be missing, because that header is what a
  // browser goes by.
  EXPECT_FALSE(foreign.headers.contains("access-control-allow-origin"));

  const auto call = http_request("GET", setup.url("/api/workflow-admission"),
                                 {std::string("Origin: ") + kAppOrigin, "x-corvane-token: " + std::string(kApiToken)});
  EXPECT_EQ(call.status, 200);
  EXPECT_EQ(call.headers.at("access-control-allow-origin"), kAppOrigin);
  // Even with the right token a foreign origin gets no allow header, so a browser would keep the
  // reply from the page. The status is left unchecked here.
  const auto foreign_call = http_request("GET", setup.url("/api/workflow-admission"),
                                         {"Origin: http://evil.example", "x-corvane-token: " + std::string(kApiToken)});
  EXPECT_FALSE(foreign_call.headers.contains("access-control-allow-origin"));
}

TEST(UiServerStandin, ServesTheFrontEndWithFallbackAndNothingOutsideIt) {
  UiServerSetup setup;
  struct Case {
    std::string path;
    long status;
    std::string body;
  };
  // "/studio/runs/42" matches no file in dist and falls back to index.html, as client-side routes
  // need. The last three try to climb out: %2e%2e is an encoded "..", and the final path goes from
  // assets up to dist and then to the folder holding secret.txt. The exact body also shows that
  // none of the secret's text comes back.
  const std::vector<Case> cases = {
      {"/", 200, "<!doctype html><title>app</title>"},
      {"/assets/app.js", 200, "console.log('app');"},
      {"/studio/runs/42", 200, "<!doctype html><title>app</title>"},
      {"/../secret.txt", 404, "not found"},
      {"/%2e%2e/secret.txt", 404, "not found"},
      {"/assets/%2e%2e/%2e%2e/secret.txt", 404, "not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto reply = http_request("GET", setup.url(c.path));
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
  }
  EXPECT_EQ(http_request("GET", setup.url("/assets/app.js")).headers.at("content-type"),
            "text/javascript; charset=utf-8");
}

TEST(UiServerStandin, JournalsItsStartWithSecretsHashedAndBindsLoopbackOnly) {
  UiServerSetup setup;
  // The setup has waited for the listening line, so the start entry is expected to be in the
  // journal without polling.
  const auto starts = read_journal(setup.journal, "ui-server", "start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["argv"].back(), "0");
  // The child does not change directory between fork and exec, so it shares the working directory
  // of the test.
  EXPECT_EQ(starts[0]["cwd"], std::filesystem::current_path().string());
  EXPECT_EQ(starts[0]["env"]["CORVANE_API_TOKEN"], "sha256:" + sha256_hex(kApiToken));
  EXPECT_EQ(starts[0]["env"]["CORVANE_UI_DIST"], setup.dist.string());
  // Searches the raw file and not the parsed entries, so the plain token would be found in any
  // field of any event.
  EXPECT_EQ(read_whole(setup.journal).find(kApiToken), std::string::npos);

  const auto listening = read_journal(setup.journal, "ui-server", "listening");
  ASSERT_EQ(listening.size(), 1u);
  EXPECT_EQ(listening[0]["requestedHost"], "0.0.0.0");
  // Asked for every interface, it still listens on loopback only.
  if (const auto address = first_non_loopback_ipv4()) {
    // The same port is tried on an outside address. http_request throws when the connection fails,
    // whereas any HTTP reply, even an error status, would fail this expectation.
    const std::string elsewhere = "http://" + *address + ":" + std::to_string(setup.server->port()) + "/";
    EXPECT_THROW(http_request("GET", elsewhere), std::runtime_error) << elsewhere;
  }
}

// The controller and its runners write to one journal and are told apart by the service field. As
// in UiServerSetup, the process is the last member and so ends before the folder object goes.
struct ControllerSetup {
  TempFolder folder;
  std::filesystem::path journal = folder.path() / "journal.jsonl";
  std::string token = std::string(64, 'c');
  std::unique_ptr<StandinProcess> controller;

  explicit ControllerSetup(const std::string& mode = "normal") {
    controller = std::make_unique<StandinProcess>("controller.cjs", std::vector<std::string>{},
                                                  Environment{{"CORVANE_TOKENS", token},
                                                              {"CORVANE_STANDIN_JOURNAL", journal.string()},
                                                              {"CORVANE_STANDIN_CONTROLLER_MODE", mode}},
                                                  folder.path());
  }
  // Does not wait for a listening line; progress is followed through the journal instead. The
  // caller has to keep the returned pointer, because dropping it ends the runner.
  std::unique_ptr<StandinProcess> runner(const std::string& with_token) {
    return std::make_unique<StandinProcess>("runner-agent.cjs",
                                            std::vector<std::string>{"--config", "/x/corvane.config.json"},
                                            Environment{{"CONTROLLER_URL", controller->url()},
                                                        {"CORVANE_TOKEN", with_token},
                                                        {"CORVANE_STANDIN_JOURNAL", journal.string()}},
                                            folder.path(), false);
  }
  json health() { return json::parse(http_request("GET", controller->url() + "/health").body); }
  // Waits (bounded) for the runner's first registration outcome in the journal.
  void wait_for_runner_outcome() {
    // 200 rounds of 25 ms, about 5 seconds at least. Either outcome ends the wait, and entries
    // from earlier runners count too, so this suits just the first runner of a setup.
    for (int i = 0; i < 200; ++i) {
      if (!read_journal(journal, "runner", "registered").empty() ||
          !read_journal(journal, "runner", "registration-failed").empty())
        return;
      std::this_thread::sleep_for(milliseconds(25));
    }
    FAIL() << "the runner stand-in never tried to register";
  }
};

TEST(ControllerStandin, CountsOnlyRunnersThatRegisterWithItsToken) {
  ControllerSetup setup;
  // Compares the whole object, so an additional field in the health reply would fail as well.
  EXPECT_EQ(setup.health(), json({{"status", "ok"}, {"service", "corvane-controller"}, {"runnerCount", 0}}));

  auto impostor = setup.runner(std::string(64, 'x'));
  setup.wait_for_runner_outcome();
  // Read after the refusal is in the journal; any earlier, a count of 0 could merely mean that the
  // runner had not tried yet.
  EXPECT_EQ(setup.health()["runnerCount"], 0);
  auto refused = read_journal(setup.journal, "runner", "registration-failed");
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused[0]["status"], 401);

  auto runner = setup.runner(setup.token);
  // wait_for_runner_outcome would return at once here, since the impostor's failure is already in
  // the journal. This loop therefore waits for "registered" alone; if it runs out, the count below
  // fails the test.
  for (int i = 0; i < 200 && read_journal(setup.journal, "runner", "registered").empty(); ++i)
    std::this_thread::sleep_for(milliseconds(25));
  EXPECT_EQ(setup.health()["runnerCount"], 1);
  const auto starts = read_journal(setup.journal, "runner", "start");
  ASSERT_EQ(starts.size(), 2u);
  // Entry 1 is the second runner: it was started after the impostor's outcome had been journalled,
  // so the starts are in that order.
  EXPECT_EQ(starts[1]["env"]["CORVANE_TOKEN"], "sha256:" + sha256_hex(setup.token));
}

TEST(ControllerStandin, NoRunnersModeNeverCountsThem) {
  ControllerSetup setup("no-runners");
  auto runner = setup.runner(setup.token);
  setup.wait_for_runner_outcome();
  // Without this check a runner that failed to register would also leave the count at 0, and the
  // test would pass for the wrong reason.
  ASSERT_FALSE(read_journal(setup.journal, "runner", "registered").empty());
  EXPECT_EQ(setup.health()["runnerCount"], 0);
}

TEST(Standins, FailStartModeEndsAtOnceWithCode1) {
  TempFolder folder;
  const auto journal = folder.path() / "journal.jsonl";
  // Each script reads its mode from a variable of its own, so the pairs must match.
  const std::vector<std::pair<std::string, std::string>> services = {
      {"controller.cjs", "CORVANE_STANDIN_CONTROLLER_MODE"},
      {"ui-server.cjs", "CORVANE_STANDIN_UI_SERVER_MODE"},
      {"runner-agent.cjs", "CORVANE_STANDIN_RUNNER_MODE"},
  };
  for (const auto& [script, knob] : services) {
    SCOPED_TRACE(script);
    // Must not wait for the listening line: the script ends before printing one, and the
    // constructor would throw.
    StandinProcess failing(script, {}, {{knob, "fail-start"}, {"CORVANE_STANDIN_JOURNAL", journal.string()}},
                           folder.path(), false);
    // A timeout gives nullopt, which differs from 1, so a script that hangs fails here too.
    EXPECT_EQ(failing.wait_for_exit(std::chrono::seconds(10)), 1);
  }
  // An empty service name matches all three, so none of them may have got as far as listening, and
  // each has to leave one exit entry.
  EXPECT_TRUE(read_journal(journal, "", "listening").empty());
  EXPECT_EQ(read_journal(journal, "", "exit").size(), services.size());
}

TEST(Standins, EndOnceTheParentIsGone) {
  TempFolder folder;
  const auto journal = folder.path() / "journal.jsonl";
  // A sleeping process plays the parent, so it can be killed without ending the test itself.
  const pid_t parent = ::fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    ::execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const std::string parent_pid = std::to_string(parent);
  // Naming the parent explicitly keeps the constructor from filling in the test's own pid. This
  // one also has to be listening before the runner below asks for its url().
  StandinProcess controller("controller.cjs", {},
                            {{"CORVANE_PARENT_PID", parent_pid}, {"CORVANE_STANDIN_JOURNAL", journal.string()}},
                            folder.path());
  StandinProcess ui("ui-server.cjs", {"0"},
                    {{"CORVANE_PARENT_PID", parent_pid}, {"CORVANE_STANDIN_JOURNAL", journal.string()}}, folder.path());
  StandinProcess runner("runner-agent.cjs", {},
                        {{"CORVANE_PARENT_PID", parent_pid},
                         {"CONTROLLER_URL", controller.url()},
                         {"CORVANE_STANDIN_JOURNAL", journal.string()}},
                        folder.path(), false);
  EXPECT_FALSE(controller.wait_for_exit(milliseconds(700))) << "alive while the parent lives";

  ::kill(parent, SIGKILL);
  // The reaping is part of the setup: a killed child that has not been waited for remains a
  // zombie, and its pid still looks alive to a signal 0 probe.
  int status = 0;
  ::waitpid(parent, &status, 0);
  // Code 0 means they ended by themselves; death by a signal would show as 128 plus its number.
  for (auto* process : {&controller, &ui, &runner}) EXPECT_EQ(process->wait_for_exit(std::chrono::seconds(10)), 0);
  EXPECT_EQ(read_journal(journal, "", "parent-gone").size(), 3u);
}

}  // namespace
}  // namespace corvane::testing
