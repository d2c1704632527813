/*
 * Checks the start-up test of the bundled Node.js and its SQLite module, one run of the runtime
 * that can yield a message about each. Most cases replace Node.js with a small shell script, so
 * that version text, exit code, error output and hanging can be chosen freely. Others look at what
 * happens to processes the runtime leaves behind, with ends_soon reading their state from /proc.
 * The last test uses the real Node.js and the real module.
 */
#include "setup/node_check.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace corvane {
namespace {

using testing_support::TempFolder;
using testing_support::write_file;

// A shell script standing in for the runtime.
std::filesystem::path stand_in(const TempFolder& folder, const std::string& name, const std::string& body) {
  // The file is made executable after writing, as the check starts it directly. The folder owns it
  // and must outlive its use.
  const auto path = folder / name;
  write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

// True once the process is gone or a zombie; a killed process may take a moment to die.
bool ends_soon(int pid) {
  // 500 rounds of 10 ms give the process about 5 seconds.
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    // No readable line means that the entry in /proc is gone, and so is the process.
    if (!std::getline(stat, line)) return true;
    // The line reads "pid (name) state ...". The name may itself contain brackets, so the last
    // closing one is sought; the state letter comes two characters after it.
    const auto state_at = line.rfind(')');
    if (state_at != std::string::npos && line.substr(state_at + 2, 1) == "Z") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct NodeCheckTest : ::testing::Test {
  TempFolder folder;
  std::filesystem::path dist = folder / "dist-bundle";
  std::vector<std::uint8_t> marked;
  InstallCheckDone done = [this](std::uint8_t bit) { marked.push_back(bit); };
  const std::string sqlite_failed =
      "The bundled SQLite runtime failed its integrity check. Repair or reinstall Corvane to restore the matching "
      "Node.js and database files.";
};

TEST_F(NodeCheckTest, VersionAndExitCodeOfStandIns) {
  // The version comes from standard output and the SQLite verdict from the exit code, so the two
  // messages are independent: "both" gets two, "throws" only the second. Surrounding blanks and
  // later lines are ignored. The prefix must be "v20" with its dot, which is why v200.0.0 and
  // 20.11.1 are refused. Error output is added as details, and without any the message ends after
  // its plain sentence. Death by a signal counts as a failure too, although the version was
  // printed.
  const struct {
    const char* name;
    const char* script;
    std::optional<std::string> node_message;  // "{path}" stands for the runtime's path
    std::optional<std::string> sqlite_message;
  } cases[] = {
      {"v20", "echo v20.11.1", std::nullopt, std::nullopt},
      {"v20-crlf", "printf '  v20.0.0\\r\\nsecond line\\n'", std::nullopt, std::nullopt},
      {"v18", "echo v18.20.0", "Corvane requires Node.js 20.x; runtime at {path} reported v18.20.0.", std::nullopt},
      {"v200", "echo v200.0.0", "Corvane requires Node.js 20.x; runtime at {path} reported v200.0.0.", std::nullopt},
      {"no-v", "echo 20.11.1", "Corvane requires Node.js 20.x; runtime at {path} reported 20.11.1.", std::nullopt},
      {"silent", "exit 0",
       "Node.js binary found but --version returned an error. Please check your Node.js installation.", std::nullopt},
      {"throws", "echo v20.1.0; echo \"Error: Cannot find module 'x'\" >&2; echo '  at y' >&2; exit 1", std::nullopt,
       "The bundled SQLite runtime failed its integrity check. Repair or reinstall Corvane to restore the matching "
       "Node.js and database files.\n Details: Error: Cannot find module 'x'\n  at y"},
      {"fails-quietly", "echo v20.1.0; exit 3", std::nullopt,
       "The bundled SQLite runtime failed its integrity check. Repair or reinstall Corvane to restore the matching "
       "Node.js and database files."},
      {"both", "echo v16.0.0; echo broken >&2; exit 1",
       "Corvane requires Node.js 20.x; runtime at {path} reported v16.0.0.",
       "The bundled SQLite runtime failed its integrity check. Repair or reinstall Corvane to restore the matching "
       "Node.js and database files.\n Details: broken"},
      {"killed", "echo v20.1.0; kill -9 $$", std::nullopt,
       "The bundled SQLite runtime failed its integrity check. Repair or reinstall Corvane to restore the matching "
       "Node.js and database files."},
      {"invalid-utf8", "printf 'v20.1\\377\\n'", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto node = stand_in(folder, c.name, c.script);
    // The runtime's path lies in a temporary folder and is unknown when the table is written, so
    // the 6 characters of "{path}" are replaced here. A case that expects no message stays empty.
    auto with_path = [&](std::optional<std::string> text) {
      if (text) {
        if (auto at = text->find("{path}"); at != std::string::npos) text->replace(at, 6, node.string());
      }
      return text;
    };
    marked.clear();
    const auto result = check_node_and_sqlite(node, dist, done);
    EXPECT_EQ(result.node_message, with_path(c.node_message)) << c.name;
    EXPECT_EQ(result.sqlite_message, c.sqlite_message) << c.name;
    // The bit is reported once per run, for failures as well as successes, so progress display
    // cannot get stuck on this check.
    EXPECT_EQ(marked, std::vector<std::uint8_t>{kNodeAndSqliteCheckBit}) << c.name;
  }
}

TEST_F(NodeCheckTest, RunsTheSmokeScriptWithTheModulePath) {
  const auto record = folder / "argv.txt";
  const auto node = stand_in(folder, "recorder",
                             "for a in \"$@\"; do printf '%s\\n---\\n' \"$a\"; done > '" + record.string() +
                                 "'; read line && echo stdin-not-empty >&2; echo v20.0.0");
  const auto result = check_node_and_sqlite(node, dist, done);
  EXPECT_EQ(result.node_message, std::nullopt);
  EXPECT_EQ(result.sqlite_message, std::nullopt);
  // Compares the complete argument list, so an extra, missing or reordered argument shows. The
  // module's path comes last, as an argument of its own and not pasted into the script text.
  EXPECT_EQ(testing_support::read_file(record), std::string("-e\n---\n") + kNodeSmokeScript + "\n---\n" +
                                                    (dist / "node_modules/better-sqlite3").string() + "\n---\n");
}

TEST_F(NodeCheckTest, ARuntimeThatCannotStart) {
  // Written without stand_in, so it lacks the permission to execute.
  write_file(folder / "not-executable", "#!/bin/sh\necho v20.0.0\n");
  // The texts are the system's own for ENOENT and EACCES. They show that the failed start is
  // passed on with its reason and not as a runtime that printed nothing.
  const struct {
    std::filesystem::path node;
    const char* error;
  } cases[] = {
      {folder / "absent-node", "No such file or directory"},
      {folder / "not-executable", "Permission denied"},
  };
  for (const auto& c : cases) {
    marked.clear();
    const auto result = check_node_and_sqlite(c.node, dist, done);
    // Neither half could be checked, so both messages are set; only the SQLite one carries the
    // system's reason.
    EXPECT_EQ(result.node_message, "Node.js runtime could not be started at " + c.node.string() + ".");
    EXPECT_EQ(result.sqlite_message, "The bundled SQLite runtime could not start (" + c.node.string() +
                                         "): " + c.error + ". Repair or reinstall Corvane.");
    EXPECT_EQ(marked, std::vector<std::uint8_t>{kNodeAndSqliteCheckBit});
  }
}

TEST_F(NodeCheckTest, AHangingRuntimeIsKilledAtTheLimit) {
  const auto pid_file = folder / "child.pid";
  // The sleeper runs in the background, where its pid is known through $!, and "wait" keeps the
  // runtime itself alive past the limit.
  const auto node = stand_in(folder, "hangs", "echo v20.0.0; sleep 300 & echo $! > '" + pid_file.string() + "'; wait");
  // One second instead of the default keeps the test short; the number comes back in the message
  // below.
  const auto result = check_node_and_sqlite(node, dist, done, std::chrono::seconds(1));
  EXPECT_EQ(result.node_message, "The Node.js runtime at " + node.string() +
                                     " did not finish its start-up check within 1 seconds. Repair or reinstall "
                                     "Corvane.");
  // A timeout is reported once, as a Node.js problem; the database gets no verdict because the
  // script never finished.
  EXPECT_EQ(result.sqlite_message, std::nullopt);
  EXPECT_EQ(marked, std::vector<std::uint8_t>{kNodeAndSqliteCheckBit});
  // What the runtime started went with it.
  const auto grandchild = std::stoi(testing_support::read_file(pid_file));
  // Killing just the runtime would leave the sleeper running for 300 seconds, far beyond the 5
  // that ends_soon allows.
  EXPECT_TRUE(ends_soon(grandchild)) << "the whole group is killed";
}

TEST_F(NodeCheckTest, WhatAFinishedRuntimeStartedEndsWithIt) {
  // The limit is far off: the check must end with the runtime, not wait for the sleeper.
  const struct {
    // In the first case the sleeper inherits the output pipes, so they stay open after the runtime
    // has exited and waiting for end of file would take too long. In the second nothing holds the
    // pipes, so the sleeper gives no sign of itself there and must still be killed.
    const char* name;
    const char* redirect;
  } cases[] = {
      {"holds-the-pipes", ""},
      {"detached-output", " >/dev/null 2>&1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pid_file = folder / (std::string(c.name) + ".pid");
    const auto node = stand_in(
        folder, c.name,
        std::string("echo v20.0.0; sleep 300") + c.redirect + " & echo $! > '" + pid_file.string() + "'; exit 0");
    marked.clear();
    // The sleeper lasts 300 seconds, longer than this limit. A check that waited for it would
    // therefore time out and set the message that is expected to be empty.
    const auto result = check_node_and_sqlite(node, dist, done, std::chrono::seconds(120));
    EXPECT_EQ(result.node_message, std::nullopt);
    EXPECT_EQ(result.sqlite_message, std::nullopt);
    const auto grandchild = std::stoi(testing_support::read_file(pid_file));
    EXPECT_TRUE(ends_soon(grandchild)) << "the runtime's group is killed when it ends";
  }
}

TEST_F(NodeCheckTest, RealRuntimeWithBetterSqlite3) {
  const std::filesystem::path deps = CORVANE_BUNDLE_DEPS_DIR;
  // Stops early with a hint at the build step; otherwise an unbuilt module would look like a
  // failure of the check.
  ASSERT_TRUE(std::filesystem::exists(deps / "node_modules/better-sqlite3/build/Release/better_sqlite3.node"))
      << "build the corvane_bundle_deps target";
  const std::filesystem::path node = "/usr/bin/node";
  // An installation tree whose node_modules is the installed one.
  std::filesystem::create_directories(dist);
  // The check looks for the module under the tree's node_modules, so a link there is enough and
  // nothing has to be copied.
  std::filesystem::create_directory_symlink(deps / "node_modules", dist / "node_modules");
  const auto passed = check_node_and_sqlite(node, dist, done);
  EXPECT_EQ(passed.node_message, std::nullopt);
  EXPECT_EQ(passed.sqlite_message, std::nullopt);

  // Without the module the script throws: exit code 1 and the error in the details.
  const auto missing = check_node_and_sqlite(node, folder / "empty-dist", done);
  EXPECT_EQ(missing.node_message, std::nullopt);
  // Must be an assertion that stops the test, because the lines below dereference the message.
  ASSERT_TRUE(missing.sqlite_message);
  // The fixed sentence comes first and Node.js's own error after "Details:", so the user sees what
  // to do before the technical cause.
  EXPECT_TRUE(missing.sqlite_message->starts_with(sqlite_failed + "\n Details: ")) << *missing.sqlite_message;
  EXPECT_NE(missing.sqlite_message->find("Cannot find module"), std::string::npos) << *missing.sqlite_message;
}

}  // namespace
}  // namespace corvane
