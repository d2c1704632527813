/*
 * Gives tests a private home by changing the process environment, and helpers that write and read
 * whole files and throw when that fails. The environment is shared by the whole process, so two of
 * these homes must not be in use on different threads at once.
 */
#pragma once
// Temporary folders, files and environment for tests that run against the real file system.
#include <stdlib.h>

#include "support/temp_folder.hpp"
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane::testing_support {

using corvane::testing::TempFolder;

// Sets or unsets variables for one test and restores them afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  // A copy would restore the same variables a second time, perhaps over newer values.
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      // An empty optional means the variable did not exist before, which differs from its being
      // set to an empty text.
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

 private:
  void remember(const std::string& name) {
    // Only the first value seen is kept. When IsolatedHome sets HOME and a test then unsets it,
    // the second call returns here, so the temporary path does not replace the real one in saved_.
    if (saved_.contains(name)) return;
    const char* value = std::getenv(name.c_str());
    saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
  }
  std::map<std::string, std::optional<std::string>> saved_;
};

// A temporary HOME with every XDG folder inside it, so nothing touches the real profile.
struct IsolatedHome {
  // Declared before environment because members are destroyed in reverse order: the old variables
  // are back before the folder object goes.
  TempFolder folder;
  ScopedEnvironment environment;
  IsolatedHome() {
    environment.set("HOME", folder.path().string());
    environment.set("XDG_DATA_HOME", (folder / "data").string());
    environment.set("XDG_CONFIG_HOME", (folder / "config").string());
    environment.set("XDG_CACHE_HOME", (folder / "cache").string());
    environment.set("XDG_RUNTIME_DIR", (folder / "runtime").string());
  }
  std::filesystem::path family_folder() const { return folder / "data/Lumvale"; }
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("could not write " + path.string());
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Throwing keeps a missing file from passing for an empty one.
  if (!in) throw std::runtime_error("could not read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace corvane::testing_support
