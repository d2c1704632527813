/*
 * Turns start-up steps into status events, timing lines and failure dialogs. Installation checks
 * share one bit mask: each finished check adds its bit and emits what is still pending. Phases
 * append lines to StartupTimings and move its last mark on, so they must be recorded in the order
 * they end.
 */
#include "main/startup/startup_progress.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "main/shared/backend_status.hpp"
#include "platform/file_io.hpp"

namespace corvane {
namespace {

// A value wider than the column is kept whole, never cut.
std::string right_aligned(std::uint64_t value, size_t width) {
  std::string text = std::to_string(value);
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::atomic<bool>& startup_failed() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace

std::string install_check_status_text(std::uint8_t progress) {
  if ((progress & 7) == 7) return "Installation verified";
  // The order here is the order shown, not that of the bits: progress 1 lists "Node.js and SQLite,
  // installed file integrity".
  static constexpr std::pair<std::uint8_t, const char*> names[] = {{2, "Node.js and SQLite"},
                                                                   {1, "required files"},
                                                                   {4, "installed file integrity"}};
  std::string pending;
  for (auto [bit, name] : names) {
    if (progress & bit) continue;
    if (!pending.empty()) pending += ", ";
    pending += name;
  }
  return "Checking the installation: " + pending;
}

void mark_install_check_done(fw::App& app, InstallCheckProgress& progress, std::uint8_t bit) {
  std::uint8_t before = progress.load();
  // A failed exchange reloads `before`, so bits set meanwhile by other threads are kept. On
  // success `before` still holds the old mask, hence the second OR below: 2 with bit 1 gives 3.
  while (!progress.compare_exchange_weak(before, static_cast<std::uint8_t>(before | bit))) {
  }
  emit_backend_status(app, false, install_check_status_text(static_cast<std::uint8_t>(before | bit)));
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// With the last mark at 1200 and now_ms 1500, the columns read 1500 and 300.
void record_phase_at(StartupTimings& timings, const std::string& name, std::uint64_t now_ms) {
  timings.lines.push_back(right_aligned(now_ms, 7) + "  " + right_aligned(now_ms - timings.last_mark_ms, 6) + "  " +
                          name);
  timings.last_mark_ms = now_ms;
}

void record_phase(StartupTimings& timings, const std::string& name) {
  record_phase_at(timings, name, elapsed_ms(timings.started));
}

// Leaves last_mark_ms alone, since this time overlaps a phase already measured; the blank first
// column keeps the others aligned.
void record_parallel_phase(StartupTimings& timings, const std::string& name, std::uint64_t ms) {
  timings.lines.push_back(std::string(7, ' ') + "  " + right_aligned(ms, 6) + "  " + name +
                          " (ran alongside the others)");
}

std::string startup_timing_log_text(const std::vector<std::string>& lines) {
  std::string text = "ms since the backend thread started, ms the phase took by itself, phase\n";
  for (const auto& line : lines) text += line + "\n";
  return text;
}

void write_startup_timing_log(const std::vector<std::string>& lines, const std::filesystem::path& logs_folder) {
  const auto path = logs_folder / "startup-timing.log";
  // Owner-only, like the other logs.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)write_all(fd, startup_timing_log_text(lines));  // the log is a diagnostic: a failed write is dropped
  ::close(fd);
}

void fail_startup(fw::App& app, const std::string& title, const std::string& message) {
  // Marked before the dialog, which holds this thread until it is answered.
  mark_startup_ended(app);
  // Only the first caller gets past the exchange; later ones add neither a dialog nor an exit
  // request.
  if (startup_failed().exchange(true)) return;
  (void)app.ask({title, message, fw::MessageDialog::Buttons::Ok, "", ""});
  app.request_exit(1);
}

// Requests no exit itself; that stays with the caller.
void show_repair_dialog(fw::App& app, const std::string& message) {
  const bool open = app.ask(
      {kRepairDialogTitle, message, fw::MessageDialog::Buttons::OkCancel, "Open download page", "Close"});
  if (open) (void)app.open_url(CORVANE_DOWNLOAD_PAGE);
}

}  // namespace corvane
