#pragma once
// A private XDG tree per test, programs that record the arguments they were started
// with, and a way to run GLib's own tools against the tree.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::testing {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

inline void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::string> split_nul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::string current;
  for (const char c : bytes) {
    if (c == '\0') {
      parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  return parts;
}

class XdgTree : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvane-xdg-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    home = root / "home";
    config = root / "config";
    data = root / "data";
    for (const auto& folder : {home, root / "runtime", root / "system-data", root / "system-config"}) {
      fs::create_directories(folder);
    }
    ::chmod((root / "runtime").c_str(), 0700);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    args_out = root / "launched-args";
    setenv("CORVANE_TEST_ARGS_OUT", args_out.c_str(), 1);
  }

  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  // An executable at `path` that writes its own path and arguments, NUL-separated, to
  // $CORVANE_TEST_ARGS_OUT once it runs.
  static void make_recording_program(const fs::path& path) {
    write_text(path,
               "#!/bin/sh\n"
               "printf '%s\\0' \"$0\" \"$@\" > \"$CORVANE_TEST_ARGS_OUT.part\"\n"
               "mv \"$CORVANE_TEST_ARGS_OUT.part\" \"$CORVANE_TEST_ARGS_OUT\"\n");
    fs::permissions(path, fs::perms::owner_all);
  }

  // The arguments a recording program was started with; waits until it has run.
  std::vector<std::string> launched_args() const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(args_out) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    auto args = split_nul(read_text(args_out));
    fs::remove(args_out);
    return args;
  }

  // Runs a tool with an environment that sees only this tree (no system applications,
  // no session bus, no desktop named), plus `more_env` ("NAME=value"). Returns its
  // standard output, or nothing when it fails.
  std::optional<std::string> run_tool(const std::vector<std::string>& argv,
                                      const std::vector<std::string>& more_env = {}) const {
    std::vector<std::string> env_text = {
        "PATH=/usr/bin:/bin",
        "LC_ALL=C.UTF-8",
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + config.string(),
        "XDG_DATA_HOME=" + data.string(),
        "XDG_DATA_DIRS=" + (root / "system-data").string(),
        "XDG_CONFIG_DIRS=" + (root / "system-config").string(),
        "XDG_RUNTIME_DIR=" + (root / "runtime").string(),
        "XDG_CACHE_HOME=" + (root / "cache").string(),
        "CORVANE_TEST_ARGS_OUT=" + args_out.string(),
    };
    env_text.insert(env_text.end(), more_env.begin(), more_env.end());
    std::vector<char*> env;
    for (const auto& entry : env_text) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    gchar* out = nullptr;
    gchar* err = nullptr;
    gint wait_status = 0;
    GError* error = nullptr;
    const gboolean ran = g_spawn_sync(nullptr, args.data(), env.data(), G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out,
                                      &err, &wait_status, &error);
    std::optional<std::string> result;
    if (!ran) {
      ADD_FAILURE() << "could not run " << argv[0] << ": " << error->message;
      g_error_free(error);
    } else if (g_spawn_check_wait_status(wait_status, nullptr)) {
      result = out;
    } else {
      ADD_FAILURE() << argv[0] << " failed: " << err;
    }
    g_free(out);
    g_free(err);
    return result;
  }

  // Names of everything in `folder` (to see that no temporary file stayed behind).
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root, home, config, data, args_out;
};

// Paths that a careless Exec line would split, expand or cut short, and ones that need no
// quoting. ('%' is left out: GLib checks that the Exec program exists before expanding
// "%%", so it refuses any entry whose path holds one.)
inline const std::vector<std::string>& awkward_program_folders() {
  static const std::vector<std::string> folders = {
      "plain",
      "with blanks  twice",
      "double \"quoted\"",
      "single 'quoted'",
      "dollar $HOME and ${PATH}",
      "back`tick`",
      "back\\slash\\",
      "new\nline and\ttab",
      "semi;colon =equals #hash",
      "unicode \xC3\xA9\xE2\x80\xA6",
      // One reserved character alone, which must still be quoted, and none at all.
      "~tilde",
      "a>b<c",
      "pipe|amp&",
      "star*what?",
      "(paren)",
      "plus+comma,at@=\xC3\xA9",
  };
  return folders;
}

}  // namespace corvane::testing
