/*
 * Checks the permission bits that create_private_tree leaves on disk, using throwaway folders. One
 * test prepares a tree with modes that are too open and links that lead out of it, then compares
 * the modes afterwards with a table. The other asks for folders that do not exist yet, and for one
 * whose parent is a plain file.
 */
#include "platform/private_folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/temp_folder.hpp"

using namespace corvane;

namespace {

// Reads with lstat, so a symbolic link would report its own mode and not its target's. The mask
// drops the file type; a missing path throws instead of passing as mode 0.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("no " + path.string());
  return info.st_mode & 07777;
}

// The mode is set after writing because the umask affects the mode of a newly created file.
void make_file(const std::filesystem::path& path, unsigned mode) {
  std::ofstream(path) << "stored";
  ::chmod(path.c_str(), mode);
}

}  // namespace

TEST(PrivateTree, TightensWhatTheEngineLeftOpenAndNothingOutside) {
  corvane::testing::TempFolder root;
  const auto tree = root / "webview";
  std::filesystem::create_directories(tree / "localstorage" / "nested");
  for (const auto& folder : {tree, tree / "localstorage", tree / "localstorage" / "nested"})
    ::chmod(folder.c_str(), 0755);
  make_file(tree / "localstorage" / "origin.sqlite3", 0644);
  make_file(tree / "localstorage" / "nested" / "journal", 0666);
  make_file(tree / "owner-only", 0600);
  make_file(tree / "script", 0755);
  // A link inside to a file outside: the file outside keeps its mode.
  make_file(root / "outside", 0644);
  std::filesystem::create_directories(root / "outside-folder");
  ::chmod((root / "outside-folder").c_str(), 0755);
  std::filesystem::create_symlink(root / "outside", tree / "link");
  std::filesystem::create_directory_symlink(root / "outside-folder", tree / "folder-link");

  ASSERT_TRUE(create_private_tree(tree));

  // The owner's bits stay and the others go: 0644 and 0666 become 0600, while 0755 becomes 0700,
  // so the script still runs for its owner.
  const std::pair<std::filesystem::path, unsigned> expected[] = {
      {tree, 0700},
      {tree / "localstorage", 0700},
      {tree / "localstorage" / "nested", 0700},
      {tree / "localstorage" / "origin.sqlite3", 0600},
      {tree / "localstorage" / "nested" / "journal", 0600},
      {tree / "owner-only", 0600},
      {tree / "script", 0700},
      {root / "outside", 0644},
      {root / "outside-folder", 0755},
  };
  for (const auto& [path, mode] : expected) EXPECT_EQ(mode_of(path), mode) << path;
  EXPECT_EQ(std::ifstream(tree / "localstorage" / "origin.sqlite3").rdbuf()->sgetc(), 's');
}

TEST(PrivateTree, MakesMissingFoldersOwnerOnlyAndRefusesAFileInTheWay) {
  corvane::testing::TempFolder root;
  ASSERT_TRUE(create_private_tree(root / "cache" / "webview"));
  EXPECT_EQ(mode_of(root / "cache"), 0700u);
  EXPECT_EQ(mode_of(root / "cache" / "webview"), 0700u);

  make_file(root / "plain", 0644);
  const auto refused = create_private_tree(root / "plain" / "webview");
  ASSERT_FALSE(refused);
  // The error names the parent that is a file, not the full path that was asked for.
  EXPECT_EQ(refused.error(), (root / "plain").string() + ": not a folder");
}
