/*
 * Reads the state of live processes from Linux's /proc and collects what a started child sends
 * over its event stream. Each /proc reader gives a snapshot that can be out of date at once, so a
 * test that waits for a change puts the reader inside `eventually`. For output, `drain` empties a
 * stream into a list and `joined` then picks one kind of bytes out of that list.
 */
#pragma once
// Small helpers for tests that watch real processes.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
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
  // The program name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one that closes it. In "42 (a) b) Z 1" the state Z is two characters after it.
  const auto close = text.rfind(')');
  return close == std::string::npos || text.size() < close + 3 || text[close + 2] == 'Z' || text[close + 2] == 'X';
}

// The pids whose parent is `pid`.
inline std::vector<pid_t> children_of(pid_t pid) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    // A process can end between the listing and this read; its text is then empty, has no ')', and
    // is skipped.
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    if (fields >> state >> parent && parent == pid) found.push_back(std::stoi(name));
  }
  return found;
}

// What each open descriptor of `pid` refers to, by number.
inline std::map<int, std::string> descriptors_of(pid_t pid) {
  std::map<int, std::string> found;
  std::error_code error;
  // With `error` passed, a folder that cannot be opened yields an empty map instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    const auto target = std::filesystem::read_symlink(entry.path(), unreadable);
    found[std::stoi(entry.path().filename().string())] = unreadable ? "?" : target.string();
  }
  return found;
}

// The first argument string of `pid`'s command line.
inline std::string command_name(pid_t pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string first;
  std::getline(cmdline, first, '\0');
  return first;
}

// Unlike `process_ended`, this still holds for a zombie, whose /proc entry stays until it is
// reaped.
inline bool process_exists(pid_t pid) { return std::ifstream("/proc/" + std::to_string(pid) + "/stat").good(); }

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

// Blocks until the stream reports its end, so the child must finish or be stopped.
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
