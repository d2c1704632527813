/*
 * Keeps what the update commands report to their host, so a test can look at it while other
 * threads are still working. Events and exit codes share one mutex and are handed out as copies.
 * The version and the two paths are read without it, so set_version belongs before the commands
 * start.
 */
#pragma once
// The application side of the update commands, as the tests provide it: it records the
// events and exit requests it receives.
#include "updater_commands/updater_host.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace corvane::testing {

class TestHost : public UpdaterHost {
 public:
  // Without a second argument current_executable reports a failure.
  explicit TestHost(Result<std::filesystem::path> app_data, Result<std::filesystem::path> program = fail("no program"))
      : app_data_(std::move(app_data)), program_(std::move(program)) {}

  void emit_event(std::string_view name, const nlohmann::ordered_json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(name), payload);
  }
  // Only records the code and wakes wait_for_exit_request; the test process goes on running.
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
    changed_.notify_all();
  }
  std::string app_version() const override { return version_; }
  Result<std::filesystem::path> current_executable() const override { return program_; }
  Result<std::filesystem::path> app_data_folder() const override { return app_data_; }
  std::atomic<bool>& installer_started() override { return installer_started_; }

  void set_version(std::string version) { version_ = std::move(version); }
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }
  // Waits (bounded) for an exit request to arrive.
  bool wait_for_exit_request(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The condition is checked before sleeping, so a request that came earlier returns true at
    // once. False means the limit passed without one.
    return changed_.wait_for(lock, limit, [&] { return !exit_codes_.empty(); });
  }

 private:
  Result<std::filesystem::path> app_data_;
  Result<std::filesystem::path> program_;
  std::string version_ = "0.4.10";
  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events_;
  std::vector<int> exit_codes_;
  std::atomic<bool> installer_started_{false};
};

}  // namespace corvane::testing
