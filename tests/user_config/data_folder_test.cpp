/*
 * Tests where the data folder is found and how it is made. resolve_data_folder takes a non-blank
 * CORVANE_DATA_ROOT first, then the root named in data-root.json, then the per-user folder, and
 * last a folder beside the resources. create_data_folder is a separate step that makes the folder
 * and sets its permissions. A pointer file that exists but can't be used is an error, never a
 * reason to take the default.
 */
#include "user_config/data_folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "test_support.hpp"

namespace corvane {
namespace {

using testing_support::IsolatedHome;
using testing_support::write_file;

struct DataFolderTest : ::testing::Test {
  IsolatedHome home;
  std::filesystem::path app_data = home.folder / "data/com.orvinta.corvane";
  std::filesystem::path resource = home.folder / "opt/corvane";
  std::filesystem::path pointer = home.family_folder() / "data-root.json";
  // The variable outranks the other sources, so a value from the developer's shell would decide
  // the tests below.
  void SetUp() override { home.environment.unset("CORVANE_DATA_ROOT"); }
  Result<std::filesystem::path> resolve() { return resolve_data_folder(app_data, resource); }
};

TEST_F(DataFolderTest, EnvironmentValueIsUsedExactlyAsSetUnlessBlank) {
  home.environment.set("CORVANE_DATA_ROOT", "/srv/corvane data ");
  EXPECT_EQ(resolve().value(), std::filesystem::path("/srv/corvane data ")) << "trailing space kept";
  home.environment.set("CORVANE_DATA_ROOT", "  relative/not-there");
  EXPECT_EQ(resolve().value(), std::filesystem::path("  relative/not-there")) << "not checked, not trimmed";

  // This root doesn't exist, so the failure below proves that the pointer file was consulted; the
  // default folder would have resolved.
  write_file(pointer, R"({"root":"/nowhere/at/all"})");
  home.environment.set("CORVANE_DATA_ROOT", " \t ");
  ASSERT_FALSE(resolve()) << "a blank variable is ignored and data-root.json decides";
}

TEST_F(DataFolderTest, DefaultsWithoutAPointerFile) {
  EXPECT_EQ(resolve().value(), app_data);
  // Without a per-user folder the result moves to dist-bundle below the resources.
  EXPECT_EQ(resolve_data_folder(std::nullopt, resource).value(), resource / "dist-bundle");
  EXPECT_EQ(application_data_folder().value(), app_data);

  // The family folder's name taken by a file: the pointer is "not found" (ENOTDIR).
  write_file(home.family_folder(), "not a folder");
  EXPECT_EQ(resolve().value(), app_data);

  // No per-user folder at all: no family folder.
  home.environment.unset("XDG_DATA_HOME");
  home.environment.unset("HOME");
  EXPECT_EQ(resolve().value(), app_data);
}

TEST_F(DataFolderTest, PointerRootNamingAFolderGivesItsCorvaneSubfolder) {
  const auto root = home.folder / "D drive";
  std::filesystem::create_directories(root);
  // Blanks around the root are trimmed, unlike those in the environment value, and the unknown key
  // is ignored.
  write_file(pointer, R"({"other":1,"root":"  )" + root.string() + R"(  "})");
  EXPECT_EQ(resolve().value(), root / "corvane");
}

TEST_F(DataFolderTest, BadPointerFilesFailWithTheirTexts) {
  const std::string file = pointer.string();
  const auto a_file = home.folder / "plain-file";
  write_file(a_file, "x");
  const std::string no_valid_root = file + " has no valid \"root\"";
  // Invalid UTF-8 is reported as a read failure, before the content is judged as JSON. A byte
  // order mark is refused. A root that names a plain file counts as not available, just like a
  // missing one, and the message shows the root after trimming.
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {"\xEF\xBB\xBF{\"root\":\"" + home.folder.path().string() + "\"}", no_valid_root},
      {R"({"root":5})", no_valid_root},
      {R"({"root":"   "})", no_valid_root},
      {R"({"rootx":"/tmp"})", no_valid_root},
      {R"(["/tmp"])", no_valid_root},
      {"{not json", no_valid_root},
      {"", no_valid_root},
      {R"({"root":")" + a_file.string() + R"("})",
       "data location " + a_file.string() + " is not available (is the drive connected?). Reconnect it, or remove " +
           file + " to use the default location."},
      {R"({"root":" /no/such/drive "})",
       "data location /no/such/drive is not available (is the drive connected?). Reconnect it, or remove " + file +
           " to use the default location."},
      {"{\"root\":\"\xFF\"}", "cannot read " + file + ": stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    write_file(pointer, c.content);
    const auto resolved = resolve();
    ASSERT_FALSE(resolved) << c.content;
    EXPECT_EQ(resolved.error(), c.error) << c.content;
  }
}

TEST_F(DataFolderTest, AnUnreadablePointerNamesTheOsError) {
  // A folder under the pointer's name can't be read as a file. That differs from "not found", so
  // it must not lead to the default.
  std::filesystem::create_directories(pointer);
  const auto resolved = resolve();
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error(), "cannot read " + pointer.string() + ": Is a directory");
}

// Returns the permission bits without the file type. A failed stat gives 0, which matches none of
// the modes expected below.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

TEST_F(DataFolderTest, NewFoldersAreOwnerOnlyAndExistingOnesKeepTheirMode) {
  // With this mask a plainly created folder would get 0755, so finding 0700 shows that the mode
  // was set on purpose. The mask belongs to the whole process, hence the restore at the end.
  const mode_t previous = ::umask(022);
  // A CORVANE_DATA_ROOT the user made readable for others stays so; what is made is 0700.
  const auto chosen = home.folder / "chosen";
  std::filesystem::create_directories(chosen);
  ::chmod(chosen.c_str(), 0755);
  ASSERT_TRUE(create_data_folder(chosen / "deeper/corvane"));
  EXPECT_EQ(mode_of(chosen), 0755u);
  EXPECT_EQ(mode_of(chosen / "deeper"), 0700u);
  EXPECT_EQ(mode_of(chosen / "deeper/corvane"), 0700u);
  ASSERT_TRUE(create_data_folder(chosen)) << "an existing folder is no error";
  EXPECT_EQ(mode_of(chosen), 0755u);
  ASSERT_TRUE(create_data_folder(app_data.string() + "/")) << "a trailing slash names the same folder";
  EXPECT_EQ(mode_of(app_data), 0700u);

  write_file(home.folder / "a-file", "x");
  // The error names the part of the path that is in the way, not the full path asked for.
  const auto blocked = create_data_folder(home.folder / "a-file/corvane");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), (home.folder / "a-file").string() + ": not a folder");
  ::umask(previous);
}

}  // namespace
}  // namespace corvane
