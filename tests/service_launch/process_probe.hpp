#pragma once
// Small helpers for tests that watch real processes.
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/child_process.hpp"
#include "support/process_tree.hpp"

namespace corvane::testing {

// Gone, or a zombie nobody has reaped yet: either way no longer running.
inline bool process_ended(pid_t pid) {
  const std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  if (text.empty()) return true;
  const auto close = text.rfind(')');
  return close == std::string::npos || text.size() < close + 3 || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

inline bool process_exists(pid_t pid) {
  return std::ifstream("/proc/" + std::to_string(pid) + "/stat").good();
}

// Polls `condition` until it holds or `limit` passes.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline std::vector<ChildEvent> drain(ChildEventStream& events) {
  std::vector<ChildEvent> all;
  while (auto event = events.next()) all.push_back(std::move(*event));
  return all;
}

inline std::string joined(const std::vector<ChildEvent>& events, ChildEvent::Kind kind) {
  std::string text;
  for (const auto& event : events) {
    if (event.kind == kind) text += event.bytes;
  }
  return text;
}

}  // namespace corvane::testing
