/*
 * Start-up is followed here from its progress reports to its failure dialogs and port choices.
 * Parallel checks set bits in one shared value, and each change becomes a status text that goes
 * into BackendState and out as an event. Phase times are gathered as text lines and written to a
 * log. The dialog tests call the blocking functions on threads of their own, while the test thread
 * answers through the headless backend.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "main/shared/backend_status.hpp"
#include "main/startup/startup_progress.hpp"
#include "main/startup/startup_sequence.hpp"
#include "support/headless_app.hpp"

using namespace corvane;
using corvane::testing::HeadlessApp;
using namespace std::chrono;
namespace fs = std::filesystem;

namespace {
// Polls every 10 ms for at most 5 s. It reports nothing on a timeout, so the caller has to check
// the condition again with an assertion.
template <typename P>
void wait_until(P probe) {
  const auto deadline = steady_clock::now() + 5s;
  while (!probe() && steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
}
}  // namespace

TEST(StartupProgress, StatusTextNamesTheChecksStillRunning) {
  struct Case {
    std::uint8_t bits;
    const char* text;
  };
  // A set bit means that a check is done and drops out of the text: 1 is the required files, 2 is
  // Node.js and SQLite, 4 is the file integrity. So 5 = 1 + 4 leaves only Node.js and SQLite, and
  // 7 leaves nothing to wait for.
  const Case cases[] = {
      {0, "Checking the installation: Node.js and SQLite, required files, installed file integrity"},
      {2, "Checking the installation: required files, installed file integrity"},
      {6, "Checking the installation: required files"},
      {5, "Checking the installation: Node.js and SQLite"},
      {1, "Checking the installation: Node.js and SQLite, installed file integrity"},
      {7, "Installation verified"},
  };
  for (const auto& c : cases) EXPECT_EQ(install_check_status_text(c.bits), c.text) << int(c.bits);
}

TEST(StartupProgress, TimingLinesAndLog) {
  StartupTimings timings;
  // Times are counted from the start, and the second column is the distance to the phase before:
  // 1234 - 12 = 1222. The parallel phase brings its own duration and does not move that base, so
  // install-record gets 1300 - 1234 = 66. A number wider than its column makes the line longer and
  // is not cut.
  record_phase_at(timings, "node-resolve", 12);
  record_phase_at(timings, "bundle-checks", 1234);
  record_parallel_phase(timings, "required-files", 3);
  record_phase_at(timings, "install-record", 1300);
  record_phase_at(timings, "pellwick-engine", 12345678);
  EXPECT_EQ(timings.lines, (std::vector<std::string>{
                               "     12      12  node-resolve",
                               "   1234    1222  bundle-checks",
                               "              3  required-files (ran alongside the others)",
                               "   1300      66  install-record",
                               "12345678  12344378  pellwick-engine",
                           }));
  const auto folder = fs::temp_directory_path() / ("corvane-timing-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  write_startup_timing_log(timings.lines, folder);  // a missing folder is ignored
  EXPECT_FALSE(fs::exists(folder));
  fs::create_directories(folder);
  // This first content must be gone after the second write: the log is replaced at each start, not
  // appended to.
  write_startup_timing_log({"a"}, folder);
  write_startup_timing_log(timings.lines, folder);
  std::ifstream in(folder / "startup-timing.log");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, startup_timing_log_text(timings.lines));
  EXPECT_TRUE(text.starts_with("ms since the backend thread started, ms the phase took by itself, phase\n     12"));
  EXPECT_TRUE(text.ends_with("pellwick-engine\n"));
  fs::remove_all(folder);
}

TEST(StartupProgress, ChecksReportTheTextOfTheirOwnOrAndTheStateLeadsTheEvent) {
  HeadlessApp h([](fw::AppBuilder& builder) { builder.manage(std::make_shared<BackendState>()); });
  h.start();
  std::vector<std::string> phases;
  std::mutex mutex;
  h.app().listen("backend-status", [&](const fw::Json& payload) {
    std::lock_guard lock(mutex);
    // The state is updated before the event goes out.
    EXPECT_EQ(read_backend_status(*h.app().try_state<BackendState>()).phase, payload["phase"].get<std::string>());
    phases.push_back(payload["phase"]);
  });
  InstallCheckProgress progress{0};
  // The bits arrive as 2, 1 and 4, so the shared value goes 2, 3, 7. Each call must report the
  // text for the value its own change produced, which gives three different texts in this order.
  mark_install_check_done(h.app(), progress, 2);
  mark_install_check_done(h.app(), progress, 1);
  mark_install_check_done(h.app(), progress, 4);
  EXPECT_EQ(progress.load(), 7);
  EXPECT_EQ(phases,
            (std::vector<std::string>{"Checking the installation: required files, installed file integrity",
                                      "Checking the installation: installed file integrity", "Installation verified"}));
}

TEST(StartupProgress, FailStartupShowsOneDialogThenExitsWithOne) {
  HeadlessApp h([](fw::AppBuilder& builder) { builder.manage(std::make_shared<BackendState>()); });
  h.start();
  // The call stays in its dialog until that is answered, so it needs a thread of its own while
  // this one looks and answers.
  std::thread first([&] { fail_startup(h.app(), "Corvane Runtime Error", "the runtime is broken"); });
  wait_until([&] { return h.backend().open_dialogs().size() == 1; });
  // Nothing waits for start-up while its dialog is up.
  EXPECT_TRUE(startup_ended(*h.app().try_state<BackendState>()));
  // A second failure while the first dialog is open shows nothing and asks for nothing.
  std::thread second([&] { fail_startup(h.app(), "Other", "other"); });
  // Joined before any answer is given: the second call has to return by itself, or the test would
  // hang here.
  second.join();
  auto dialogs = h.backend().open_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].title, "Corvane Runtime Error");
  EXPECT_EQ(dialogs[0].message, "the runtime is broken");
  EXPECT_EQ(dialogs[0].buttons, fw::MessageDialog::Buttons::Ok);
  h.backend().answer_dialog(0, true);
  first.join();
  EXPECT_EQ(h.wait_for_exit(), 1);
}

TEST(StartupProgress, RepairDialogOffersTheDownloadPage) {
  HeadlessApp h([](fw::AppBuilder&) {});
  h.start();
  // Declining comes first and accepting second. The list of opened addresses must hold one entry
  // at the end, so "Close" opened nothing.
  for (bool open : {false, true}) {
    std::thread asking([&] { show_repair_dialog(h.app(), "Corvane is missing required bundled files: x."); });
    wait_until([&] { return h.backend().open_dialogs().size() == 1; });
    auto dialog = h.backend().open_dialogs().at(0);
    EXPECT_EQ(dialog.title, "Corvane installation needs repair");
    EXPECT_EQ(dialog.ok_label, "Open download page");
    EXPECT_EQ(dialog.cancel_label, "Close");
    h.backend().answer_dialog(0, open);
    // A std::thread that is destroyed while still joinable ends the process, so each round joins
    // its own.
    asking.join();
  }
  EXPECT_EQ(h.backend().opened_urls(), std::vector<std::string>{CORVANE_DOWNLOAD_PAGE});
}

TEST(StartupSequence, CapturePortRules) {
  struct Case {
    const char* mode;
    const char* port;
    std::optional<std::uint16_t> expected;
  };
  // 1024 is the lowest port accepted, 1023 is refused, and 70000 does not fit in 16 bits. Blanks
  // and a plus sign are tolerated in the port, blanks also in the mode.
  const Case cases[] = {
      {" 1 ", " +5173 ", 5173},   {"1", "1024", 1024},          {"1", "1023", std::nullopt},
      {"1", "0", std::nullopt},   {"1", "70000", std::nullopt}, {"1", "-1", std::nullopt},
      {"1", "   ", std::nullopt}, {"0", "5173", std::nullopt},  {"yes", "5173", std::nullopt},
  };
  for (const auto& c : cases) {
    ::setenv("LUMVALE_CAPTURE_MODE", c.mode, 1);
    ::setenv("LUMVALE_CAPTURE_UI_PORT", c.port, 1);
    // The port counts only while the mode is on, so "0" and "yes" give nothing although 5173 is a
    // usable port.
    const auto port = capture_mode_enabled() ? capture_ui_port() : std::nullopt;
    EXPECT_EQ(port, c.expected) << c.mode << " / " << c.port;
  }
  ::unsetenv("LUMVALE_CAPTURE_MODE");
  ::unsetenv("LUMVALE_CAPTURE_UI_PORT");
  EXPECT_NE(allocate_loopback_port(), 0);
}

// The allocator is asked again while it returns the excluded port. The number of tries has to be
// bounded: with an allocator that knows only 5173 the answer is nothing, not an endless loop.
TEST(StartupSequence, TheControllerIsNeverGivenTheUiServersPort) {
  // The system hands out the UI server's port again, then another.
  std::vector<std::uint16_t> given = {5173, 5173, 40001};
  // Two answers of 5173 are passed over and the third is taken. A fourth request would make at()
  // throw.
  std::size_t next = 0;
  EXPECT_EQ(loopback_port_other_than(5173, [&] { return given.at(next++); }), std::optional<std::uint16_t>(40001));
  // A port range of that one port: no other port ever comes.
  EXPECT_EQ(loopback_port_other_than(5173, [] { return std::uint16_t{5173}; }), std::nullopt);
}
