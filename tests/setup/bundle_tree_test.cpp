/*
 * Runs the real make-bundle script and checks that the tree it makes passes the program's own
 * installation checks. The tree is built once for the suite and shared: the tests rebuild it over
 * deliberate damage, compare its manifest with the files on disk and start its placeholder
 * services as real processes. The helpers at the top run shell commands, spawn children with a
 * chosen environment and wait for them with a limit.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "setup/bundle_manifest.hpp"
#include "setup/node_check.hpp"
#include "setup/required_files.hpp"
#include "test_support.hpp"

// Has to be declared outside the namespaces, or it would name a different variable from the one
// the C library defines.
extern char** environ;

namespace corvane {
namespace {

using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

// std::system returns a wait status, not an exit code. A command that did not exit normally gives
// -1, which no real exit code can equal.
int run_shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Inside single quotes the shell treats every other character literally. A quote itself must close
// the string, add an escaped quote and open it again, so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The child inherits this environment except CORVANE_PARENT_PID, so a value set for the test run
// itself cannot reach a service that is meant to start without one.
pid_t spawn(const std::vector<std::string>& argv_text, const std::vector<std::string>& extra_environment = {}) {
  std::vector<std::string> environment_text(extra_environment);
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!std::string_view(*entry).starts_with("CORVANE_PARENT_PID=")) environment_text.emplace_back(*entry);
  }
  std::vector<char*> argv, envp;
  for (auto& a : const_cast<std::vector<std::string>&>(argv_text)) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Pointers are taken only after the last string was added, since a growing vector moves its
  // strings and would leave them dangling.
  for (auto& e : environment_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number itself and does not search PATH, so the first argument
  // must be a path to the program.
  EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0) << argv_text[0];
  return pid;
}

// Waits up to about 10 s for a child to end; its exit status, or nothing.
std::optional<int> wait_for_end(pid_t pid) {
  // Polling with WNOHANG keeps a child that never ends from hanging the test. The value returned
  // is the raw wait status, to be decoded with WIFEXITED and WEXITSTATUS. A child that did end has
  // been reaped here and must not be waited for again.
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

class BundleTree : public ::testing::Test {
 protected:
  // Googletest makes a new fixture object for each test, so what the tests share is static.
  static void SetUpTestSuite() {
    folder_ = new TempFolder();
    const auto program = *folder_ / "stand-in-corvane";
    write_file(program, "#!/bin/sh\necho corvane stand-in\n");
    ::chmod(program.c_str(), 0755);
    // Kept as a string because one test runs the same command again over the existing tree. Each
    // path is quoted, so spaces in it cannot split the command.
    make_bundle_ = "CORVANE_BUNDLE_PROGRAM=" + shell_quote(program.string()) +
                   " CORVANE_BUNDLE_DEPS_DIR=" + shell_quote(CORVANE_BUNDLE_DEPS_DIR) + " " +
                   shell_quote(std::string(CORVANE_SOURCE_DIR) + "/scripts/make-bundle") + " " +
                   shell_quote((*folder_ / "tree").string());
    // Only stored here; each test asserts it first and so does not go on with a tree that was
    // never finished.
    status_ = run_shell(make_bundle_);
  }
  static void TearDownTestSuite() { delete folder_; }
  static std::filesystem::path tree() { return *folder_ / "tree"; }
  static std::filesystem::path dist() { return tree() / "dist-bundle"; }

  static void expect_all_checks_pass() {
    EXPECT_EQ(check_required_files(dist(), dist() / "ui/dist"), std::nullopt);
    // Uses the Node.js from the tree and not the system's, so the bundled runtime and its database
    // module must fit each other.
    const auto node = check_node_and_sqlite(dist() / "runtime/node", dist(), nullptr);
    EXPECT_EQ(node.node_message, std::nullopt);
    EXPECT_EQ(node.sqlite_message, std::nullopt);
    const auto manifest = verify_bundle_manifest(dist(), nullptr);
    ASSERT_TRUE(std::holds_alternative<DamagedFiles>(manifest.outcome)) << std::get<std::string>(manifest.outcome);
    const auto& damaged = std::get<DamagedFiles>(manifest.outcome);
    EXPECT_EQ(damaged.missing, std::vector<std::string>{});
    EXPECT_EQ(damaged.modified, std::vector<std::string>{});
  }

  static inline TempFolder* folder_ = nullptr;
  static inline std::string make_bundle_;
  static inline int status_ = -1;
};

TEST_F(BundleTree, PassesAllThreeChecksAndListsEveryFile) {
  ASSERT_EQ(status_, 0) << make_bundle_;
  EXPECT_EQ(read_file(tree() / "corvane"), "#!/bin/sh\necho corvane stand-in\n");
  EXPECT_EQ(::access((tree() / "corvane").c_str(), X_OK), 0);
  expect_all_checks_pass();

  // The checks above only prove that listed files are intact. Comparing both sets also finds a
  // file that the script shipped without listing it.
  const auto manifest = nlohmann::json::parse(read_file(dist() / "bundle-manifest.json"));
  std::set<std::string> listed;
  for (const auto& entry : manifest.at("files")) listed.insert(entry.at("path").get<std::string>());
  std::set<std::string> present;
  for (const auto& item : std::filesystem::recursive_directory_iterator(dist())) {
    if (item.is_regular_file()) present.insert(std::filesystem::relative(item.path(), dist()).string());
  }
  // The manifest cannot contain its own hash, so it is the one file that stays unlisted.
  present.erase("bundle-manifest.json");
  EXPECT_EQ(listed, present);
  for (const char* required :
       {"runtime/node", "rez/runtime/node", "node_modules/better-sqlite3/package.json", "controller.cjs",
        "ui-server.cjs", "runner-agent.cjs", "mcp.cjs", "ui/dist/index.html"}) {
    EXPECT_TRUE(listed.contains(required)) << required;
  }
  EXPECT_EQ(nlohmann::json::parse(read_file(dist() / "node_modules/better-sqlite3/package.json"))
                .at("version")
                .get<std::string>()
                .substr(0, 3),
            "12.");
}

TEST_F(BundleTree, RunningAgainGivesAPassingTreeAndRepairsDamage) {
  ASSERT_EQ(status_, 0);
  // One file altered and one removed cover both kinds of damage the manifest check knows.
  write_file(dist() / "controller.cjs", "tampered");
  std::filesystem::remove(dist() / "mcp.cjs");
  ASSERT_EQ(run_shell(make_bundle_), 0);
  expect_all_checks_pass();
  // The staging folder must not be left beside the finished tree.
  EXPECT_FALSE(std::filesystem::exists(tree() / ".dist-bundle.new"));
}

TEST_F(BundleTree, PlaceholderServicesIdleUntilTheirParentIsGone) {
  ASSERT_EQ(status_, 0);
  const std::string node = (dist() / "runtime/node").string();
  for (const char* script : {"controller.cjs", "rez/launcher.mjs"}) {
    // A disposable process plays the parent, so it can be killed without ending the test.
    const pid_t parent = spawn({"/bin/sleep", "300"});
    const pid_t service = spawn({node, (dist() / script).string()}, {"CORVANE_PARENT_PID=" + std::to_string(parent)});
    // Leaves the service time to start and to quit wrongly; checked at once, even a broken script
    // would still be running.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    int status = 0;
    EXPECT_EQ(::waitpid(service, &status, WNOHANG), 0) << script << " idles while its parent lives";
    ::kill(parent, SIGKILL);
    ::waitpid(parent, &status, 0);
    // The parent was killed and also reaped. Without the reaping it would stay a zombie whose pid
    // still exists, and the service could take it for alive.
    const auto ended = wait_for_end(service);
    // Cleans up before the assertion, which returns from the test and would leave the service
    // running.
    if (!ended) {
      ::kill(service, SIGKILL);
      ::waitpid(service, &status, 0);
    }
    ASSERT_TRUE(ended) << script << " did not end after its parent";
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << script;
  }
  // Started without extra variables, and spawn drops an inherited parent pid.
  const pid_t orphan = spawn({node, (dist() / "ui-server.cjs").string()});
  const auto ended = wait_for_end(orphan);
  if (!ended) {
    int status = 0;
    ::kill(orphan, SIGKILL);
    ::waitpid(orphan, &status, 0);
  }
  EXPECT_TRUE(ended) << "without CORVANE_PARENT_PID it ends at once";
}

}  // namespace
}  // namespace corvane
