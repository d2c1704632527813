#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

}  // namespace

// An in-place package upgrade replaces the program file while it runs; the program still
// names itself by its path, not by the kernel's "… (deleted)" form of the old file.
TEST(ProgramPath, AProgramReplacedInPlaceStillNamesItsOwnPath) {
  corvane::testing::TempFolder folder;
  const fs::path program = folder / "corvane";
  fs::copy_file(PROGRAM_PATH_HELPER, program);

  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);

  EXPECT_EQ(read_line(from_child[0]), "ready");
  // The upgrade: the new file is written beside the old one and renamed over it.
  fs::copy_file(PROGRAM_PATH_HELPER, folder / "corvane.new");
  fs::rename(folder / "corvane.new", program);
  (void)!::write(to_child[1], "go\n", 3);
  const std::string named = read_line(from_child[0]);
  const std::string resources = read_line(from_child[0]);
  ::close(to_child[1]);
  ::close(from_child[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);

  EXPECT_EQ(named, program.string());
  EXPECT_EQ(resources, folder.path().string());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
