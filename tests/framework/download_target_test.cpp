/*
 * Checks the two steps from a suggested name to a download path: safe_download_name reduces the
 * suggestion to a bare file name, and free_download_path picks a path that is neither on disk nor
 * reserved. The second test fills its folder as it goes, so its expectations depend on the order
 * of its lines.
 */
#include "framework/download_target.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.hpp"

using namespace corvane::fw;

TEST(DownloadTarget, SuggestedNamesBecomePlainFileNames) {
  struct Case {
    std::string_view suggested;
    std::string expected;
  };
  // Both kinds of slash separate folders, and a suggestion with nothing usable after the last one
  // becomes "download".
  const Case cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"dir\\evil.exe", "evil.exe"},
      {std::string_view("a\nb\x01.txt"), "ab.txt"},
      {"..", "download"},
      {"folder/", "download"},
      {"   ", "download"},
      {"", "download"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_download_name(c.suggested), c.expected) << c.suggested;
}

TEST(DownloadTarget, ExistingFilesAndReservedNamesAreNeverReused) {
  corvane::testing::TempFolder folder;
  EXPECT_EQ(free_download_path(folder.path(), "notes.txt"), folder / "notes.txt");
  std::ofstream(folder / "notes.txt") << "kept";
  std::ofstream(folder / "notes (1).txt") << "kept";
  EXPECT_EQ(free_download_path(folder.path(), "notes.txt"), folder / "notes (2).txt");
  // "notes (2).txt" is not on disk, only reserved, yet the count moves on to 3.
  EXPECT_EQ(free_download_path(folder.path(), "notes.txt", {folder / "notes (2).txt"}), folder / "notes (3).txt");

  // A dangling link is a name in use too; a leading dot is no extension.
  std::filesystem::create_symlink(folder / "nowhere", folder / ".profile");
  EXPECT_EQ(free_download_path(folder.path(), ".profile"), folder / ".profile (1)");
  std::filesystem::create_directory(folder / "archive");
  EXPECT_EQ(free_download_path(folder.path(), "archive"), folder / "archive (1)");
}
