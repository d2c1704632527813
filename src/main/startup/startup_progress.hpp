#pragma once
// How start-up reports itself: the installation-check status, the timing log, and the
// one failure dialog a start may show.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace corvane {

// Bits: 1 required files, 2 Node.js and SQLite, 4 installed file integrity.
using InstallCheckProgress = std::atomic<std::uint8_t>;

std::string install_check_status_text(std::uint8_t progress);
void mark_install_check_done(fw::App& app, InstallCheckProgress& progress, std::uint8_t bit);

struct StartupTimings {
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::uint64_t last_mark_ms = 0;
  std::vector<std::string> lines;
};

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since);
void record_phase(StartupTimings& timings, const std::string& name);
// Same as record_phase with the time given instead of measured.
void record_phase_at(StartupTimings& timings, const std::string& name, std::uint64_t now_ms);
void record_parallel_phase(StartupTimings& timings, const std::string& name, std::uint64_t ms);
std::string startup_timing_log_text(const std::vector<std::string>& lines);
void write_startup_timing_log(const std::vector<std::string>& lines, const std::filesystem::path& logs_folder);

// One dialog per process, then an exit request with code 1.
void fail_startup(fw::App& app, const std::string& title, const std::string& message);
// "Open download page" opens the product's download page; either way the caller exits.
void show_repair_dialog(fw::App& app, const std::string& message);

inline constexpr const char* kRepairDialogTitle = "Corvane installation needs repair";

}  // namespace corvane
