/*
 * Runs the atomic write and the family folder functions against real files in temporary folders,
 * checking content, permission bits and which files remain. The writer's temporary file carries a
 * process id in its name, so the tests build names for their own, an ended and a living process to
 * play different writers. Failures are compared with the exact system error text, which ties those
 * checks to the C library's wording.
 */
#include "lumvale_paths/atomic_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lumvale_paths/family_folder.hpp"
#include "test_support.hpp"

namespace corvane {
namespace {

using testing_support::IsolatedHome;
using testing_support::read_file;
using testing_support::TempFolder;
using testing_support::write_file;

// The mask keeps set-user-id, set-group-id and sticky beside the usual bits, so comparing with
// 0600 also fails when one of those is set. A failed stat is recorded as a test failure but does
// not end the test.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(AtomicWrite, TemporaryNameReplacesTheExtensionWithTheProcessId) {
  // Only the last extension is replaced: a.b.json loses .json and keeps a.b. A leading dot begins
  // a name, not an extension, so .hidden stays whole.
  const struct {
    const char* target;
    const char* temporary;
  } cases[] = {
      {"/f/corvane-endpoint.json", "/f/corvane-endpoint.tmp-4242"},
      {"/f/bootstrap", "/f/bootstrap.tmp-4242"},
      {"/f/a.b.json", "/f/a.b.tmp-4242"},
      {"/f/.hidden", "/f/.hidden.tmp-4242"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(atomic_write_temporary_path(c.target, 4242), std::filesystem::path(c.temporary)) << c.target;
  }
}

TEST(AtomicWrite, ReplacesTheTargetWithAPrivateFileAndLeavesNoTemporary) {
  TempFolder folder;
  const auto target = folder / "corvane-endpoint.json";
  const auto temporary = atomic_write_temporary_path(target, ::getpid());
  // Longer than the new content, so overwriting in place without truncating would leave a tail and
  // fail the comparison below.
  write_file(target, "old content that is longer");
  // A temporary file left by an earlier crash, readable by everyone.
  write_file(temporary, "stale");
  ::chmod(temporary.c_str(), 0644);

  ASSERT_TRUE(write_atomically(target, "{\"token\":\"secret\"}"));
  EXPECT_EQ(read_file(target), "{\"token\":\"secret\"}");
  // The stale temporary was 0644, so 0600 here shows that its mode did not reach the target.
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(std::filesystem::exists(temporary));
}

// The pid of a process that has ended and been reaped.
pid_t ended_pid() {
  // The child leaves through _exit, which runs no exit handlers and flushes no stdio buffers
  // copied from the test program. Without the wait it would stay a zombie, whose pid still counts
  // as existing.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

TEST(AtomicWrite, LeftoversOfWritersThatNoLongerRunAreRemovedByTheNextWrite) {
  TempFolder folder;
  const auto target = folder / "update.json";
  const auto dead = atomic_write_temporary_path(target, ended_pid());
  const auto alive = atomic_write_temporary_path(target, ::getppid());  // a writer still at work
  const auto other_file = atomic_write_temporary_path(folder / "corvane-endpoint.json", ended_pid());
  // A number parser that stops at the first bad character would read 12ab as pid 12.
  const auto not_a_pid = folder / "update.tmp-12ab";
  for (const auto& path : {dead, alive, other_file, not_a_pid}) write_file(path, "partial");

  ASSERT_TRUE(write_atomically(target, "{}"));
  EXPECT_EQ(read_file(target), "{}");
  EXPECT_FALSE(std::filesystem::exists(dead)) << "left by a killed writer";
  EXPECT_TRUE(std::filesystem::exists(alive)) << "its writer may still rename it";
  EXPECT_TRUE(std::filesystem::exists(other_file)) << "another file's leftovers wait for that file's write";
  EXPECT_TRUE(std::filesystem::exists(not_a_pid));
}

TEST(AtomicWrite, AFailedReplaceKeepsTheTargetAndRemovesTheTemporary) {
  TempFolder folder;
  // A non-empty folder cannot be renamed over.
  const auto target = folder / "corvane-endpoint.json";
  // write_file creates parent folders, so this turns the target itself into a folder with one file
  // in it.
  write_file(target / "keep.txt", "kept");
  const auto written = write_atomically(target, "new");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "Is a directory");
  EXPECT_EQ(read_file(target / "keep.txt"), "kept");
  EXPECT_FALSE(std::filesystem::exists(atomic_write_temporary_path(target, ::getpid())));
}

TEST(AtomicWrite, AMissingFolderIsReportedWithTheOsErrorText) {
  TempFolder folder;
  const auto written = write_atomically(folder / "absent/record.json", "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "No such file or directory");
}

TEST(FamilyFolder, LivesInTheDataHomeAndIsCreatedPrivate) {
  IsolatedHome home;
  const auto family = lumvale_root_dir();
  ASSERT_TRUE(family);
  EXPECT_EQ(*family, home.family_folder());
  EXPECT_FALSE(std::filesystem::exists(*family)) << "looking it up must not create it";
  ASSERT_TRUE(create_family_folder(*family));
  EXPECT_EQ(mode_of(*family), 0700u);
  EXPECT_TRUE(create_family_folder(*family)) << "an existing folder is fine";
}

TEST(FamilyFolder, NoneWithoutAnyUserFolder) {
  IsolatedHome home;
  home.environment.unset("XDG_DATA_HOME");
  home.environment.unset("HOME");
  EXPECT_FALSE(lumvale_root_dir());
  // HOME is still unset, so there is nothing to fall back on once the relative value is ignored.
  home.environment.set("XDG_DATA_HOME", "relative/data");
  EXPECT_FALSE(lumvale_root_dir()) << "a relative XDG_DATA_HOME does not count";
}

TEST(FamilyFolder, CreationFailsWhenAFileHoldsItsName) {
  TempFolder folder;
  write_file(folder / "Lumvale", "not a folder");
  const auto created = create_family_folder(folder / "Lumvale");
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "File exists");
}

}  // namespace
}  // namespace corvane
