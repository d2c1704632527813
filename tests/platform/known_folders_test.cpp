/*
 * The download folder is taken from user-dirs.dirs in the config folder and otherwise falls back
 * to Downloads below HOME.
 */
#include "platform/known_folders.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/temp_folder.hpp"

using namespace corvane;

namespace {
// Puts a variable back as it was when the test ends.
struct SavedEnv {
  const char* name;
  std::optional<std::string> value;
  // Copies the text, because a later setenv may invalidate the pointer from getenv.
  explicit SavedEnv(const char* n) : name(n) {
    if (const char* v = std::getenv(n)) value = v;
  }
  ~SavedEnv() {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
};
}  // namespace

TEST(KnownFolders, DownloadFolderFollowsUserDirsElseHomeDownloads) {
  SavedEnv saved_home("HOME"), saved_config("XDG_CONFIG_HOME");
  corvane::testing::TempFolder root;
  const auto config = root / "config";
  std::filesystem::create_directories(config);
  setenv("HOME", "/home/ada", 1);
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);

  struct Case {
    std::string file;
    std::optional<std::filesystem::path> expected;
  };
  // An entry counts only if it is quoted and absolute or starts with $HOME as a whole name;
  // "$HOMEWORK" is not taken as $HOME plus "WORK".
  const Case cases[] = {
      {"", "/home/ada/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n", "/home/ada/Fetched"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desk\"\nXDG_DOWNLOAD_DIR=\"/srv/incoming\"\n", "/srv/incoming"},
      {"XDG_DOWNLOAD_DIR=\"relative/path\"\n", "/home/ada/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEWORK\"\n", "/home/ada/Downloads"},
      {"XDG_DOWNLOAD_DIR=$HOME/unquoted\n", "/home/ada/Downloads"},
  };
  for (const auto& c : cases) {
    // The temporary stream truncates the file and closes at the end of the statement, before the
    // folder is looked up.
    std::ofstream(config / "user-dirs.dirs") << c.file;
    EXPECT_EQ(download_folder(), c.expected) << c.file;
  }
  // Without HOME there is no fallback either.
  unsetenv("HOME");
  std::ofstream(config / "user-dirs.dirs") << "";
  EXPECT_EQ(download_folder(), std::nullopt);
}
