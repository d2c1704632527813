#pragma once
// Ends the processes a test started before its folders are removed: a process still
// writing into a folder being removed fails the removal at random.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

// A file under /proc, empty when it cannot be read: its process may end while it is read,
// and a stream would throw then.
inline std::string read_proc_file(const std::string& path) {
  std::string text;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return text;
}

struct ProcessEntry {
  pid_t pid = 0;
  pid_t parent = 0;
  pid_t group = 0;
  char state = '?';
};

inline std::vector<ProcessEntry> process_table() {
  std::vector<ProcessEntry> table;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_proc_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || stat.size() < close + 3) continue;  // gone meanwhile
    ProcessEntry process;
    process.pid = std::stoi(name);
    process.state = stat[close + 2];
    int parent = 0;
    int group = 0;
    if (std::sscanf(stat.c_str() + close + 3, "%d %d", &parent, &group) != 2) continue;
    process.parent = parent;
    process.group = group;
    table.push_back(process);
  }
  return table;
}

inline bool points_into(const std::string& text, const std::string& folder) {
  return text == folder || text.find(folder + "/") != std::string::npos;
}

// Started for `folder`: its environment or its working folder points into it.
inline bool belongs_to_folder(pid_t pid, const std::string& folder) {
  const std::string base = "/proc/" + std::to_string(pid);
  const std::string environment = read_proc_file(base + "/environ");
  for (std::size_t start = 0; start < environment.size();) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (points_into(environment.substr(start, end - start), folder)) return true;
    start = end + 1;
  }
  std::error_code error;
  const auto cwd = std::filesystem::read_symlink(base + "/cwd", error);
  return !error && points_into(cwd.string(), folder);
}

// The running processes (zombies have ended) that `selected` picks, with all their descendants.
template <typename Selector>
std::vector<pid_t> running_processes(Selector selected) {
  const auto table = process_table();
  std::set<pid_t> found;
  for (const auto& process : table) {
    if (process.state != 'Z' && process.state != 'X' && process.pid != ::getpid() && selected(process)) {
      found.insert(process.pid);
    }
  }
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& process : table) {
      if (process.state != 'Z' && process.state != 'X' && !found.contains(process.pid) &&
          found.contains(process.parent)) {
        found.insert(process.pid);
        grown = true;
      }
    }
  }
  return {found.begin(), found.end()};
}

// Kills what `selected` picks, by pid, until nothing of it runs; false when something
// survived `limit`.
template <typename Selector>
bool end_processes(Selector selected, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = running_processes(selected);
    if (left.empty()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    for (pid_t pid : left) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Every process started for `folder` (its environment or working folder points into it),
// and their descendants.
inline bool end_processes_of_folder(const std::filesystem::path& folder) {
  const std::string text = folder.string();
  return end_processes([&](const ProcessEntry& process) { return belongs_to_folder(process.pid, text); });
}

// Every process this test process started, and every process started for `folder`: for
// tests that run the shell in-process, whose children are the test's own.
inline bool end_processes_of_test(const std::filesystem::path& folder) {
  const std::string text = folder.string();
  const pid_t self = ::getpid();
  return end_processes(
      [&](const ProcessEntry& process) { return process.parent == self || belongs_to_folder(process.pid, text); });
}

// Every process of a process group, and their descendants.
inline bool end_process_group(pid_t group) {
  return end_processes([group](const ProcessEntry& process) { return process.group == group; });
}

}  // namespace corvane::testing
