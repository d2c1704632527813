/*
 * Runs the given Node.js once with a small script and draws two verdicts from that run: the first
 * output line tells the version, the exit code whether the SQLite module worked. The run is judged
 * in order: start failure, time-out, then version and exit code. A start failure fills both
 * messages, a time-out only the runtime's, and a finished run either, both or none.
 */
#include "setup/node_check.hpp"

#include "platform/captured_process.hpp"
#include "platform/env.hpp"

namespace corvane {

// The version is written before the module is loaded, so it can still be read when require throws.
// Such a throw ends Node.js with a non-zero code, and a wrong value read back sets code 1.
const char* const kNodeSmokeScript =
    "require('fs').writeSync(1,process.version+'\\n');const Database=require(process.argv[1]);"
    "const db=new Database(':memory:');db.exec('CREATE TABLE corvane_runtime_smoke(value INTEGER); INSERT INTO "
    "corvane_runtime_smoke VALUES (20)');if(db.prepare('SELECT value FROM corvane_runtime_smoke').get()?.value!==20)"
    "process.exitCode=1;db.close();";

namespace {

// Without a line break find gives npos, and substr then keeps the whole text.
std::string first_line_trimmed(const std::string& output) {
  const std::string text = decode_utf8_lossy(output);
  return std::string(trim_white_space(std::string_view(text).substr(0, text.find('\n'))));
}

// Compares the whole major number: "v20.11.1" yields "20" and passes, "v200.1.0" yields "200" and
// does not.
bool is_node_20(const std::string& version) {
  if (!version.starts_with("v")) return false;
  const std::string_view rest = std::string_view(version).substr(1);
  return rest.substr(0, rest.find('.')) == "20";
}

}  // namespace

NodeCheckResult check_node_and_sqlite(const std::filesystem::path& node_path, const std::filesystem::path& dist,
                                      const InstallCheckDone& done, std::chrono::milliseconds limit) {
  const auto started = std::chrono::steady_clock::now();
  NodeCheckResult result;
  const std::string node_text = node_path.string();
  const auto module_path = dist / "node_modules" / "better-sqlite3";
  ChildCommand command = make_child_command(node_text);
  command.args = {"-e", kNodeSmokeScript, module_path.string()};
  const CapturedRun run = run_captured(std::move(command), limit);

  if (run.start_error) {
    result.node_message = "Node.js runtime could not be started at " + node_text + ".";
    result.sqlite_message = "The bundled SQLite runtime could not start (" + node_text + "): " + *run.start_error +
                            ". Repair or reinstall Corvane.";
  } else if (run.timed_out) {
    // Whole seconds, rounded down: a limit of 1500 ms reads as 1.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    result.node_message = "The Node.js runtime at " + node_text + " did not finish its start-up check within " +
                          std::to_string(seconds) + " seconds. Repair or reinstall Corvane.";
  } else {
    const std::string version = first_line_trimmed(run.standard_output);
    if (version.empty()) {
      result.node_message =
          "Node.js binary found but --version returned an error. Please check your Node.js installation.";
    } else if (!is_node_20(version)) {
      result.node_message = "Corvane requires Node.js 20.x; runtime at " + node_text + " reported " + version + ".";
    }
    // Judged apart from the version, so a wrong version and a failed module are both reported.
    if (run.exit_code != 0) {
      const std::string details(trim_white_space(decode_utf8_lossy(run.standard_error)));
      std::string message =
          "The bundled SQLite runtime failed its integrity check. Repair or reinstall Corvane to restore the matching "
          "Node.js and database files.";
      if (!details.empty()) message += "\n Details: " + details;
      result.sqlite_message = std::move(message);
    }
  }

  // An empty std::function would throw when called, hence the test. The time spent in `done`
  // counts towards elapsed_ms.
  if (done) done(kNodeAndSqliteCheckBit);
  result.elapsed_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  return result;
}

}  // namespace corvane
