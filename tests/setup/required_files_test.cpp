/*
 * Runs check_required_files against a temporary bundle tree that each test damages in its own way,
 * and compares the whole result: std::nullopt for a complete tree, otherwise one message that
 * lists the missing paths. The fixture builds a complete tree before each test, and message_for
 * wraps an expected list in the fixed wording.
 */
#include "setup/required_files.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace corvane {
namespace {

using testing_support::TempFolder;
using testing_support::write_file;

// The order matters: the expected messages list missing files in this order, with the assets line
// last.
const char* const kRequired[] = {
    "ui-server.cjs",
    "controller.cjs",
    "runner-agent.cjs",
    "mcp.cjs",
    "node_modules/better-sqlite3/build/Release/better_sqlite3.node",
    "rez/launcher.mjs",
    "rez/runtime/node",
    "rez/runtime/node_modules/@deepseek-ai/rez/lib/bin.js",
    "rez/plugin/src/index.mjs",
    "ui/dist/index.html",
};

struct RequiredFilesTest : ::testing::Test {
  TempFolder folder;
  std::filesystem::path dist = folder / "dist-bundle";
  std::filesystem::path ui = dist / "ui/dist";
  void SetUp() override {
    for (const char* file : kRequired) write_file(dist / file, "x");
    // Capital letters in the extensions let ACompleteTreePasses also show that their case does not
    // count.
    write_file(ui / "assets/index-a.JS", "");
    write_file(ui / "assets/style.CSS", "");
  }
  std::string message_for(const std::string& list) {
    return "Corvane is missing required bundled files: " + list +
           ". Repair or reinstall Corvane to restore its desktop runtime.";
  }
};

TEST_F(RequiredFilesTest, ACompleteTreePasses) { EXPECT_EQ(check_required_files(dist, ui), std::nullopt); }

TEST_F(RequiredFilesTest, ListsEveryMissingFileInOrder) {
  std::filesystem::remove(dist / "mcp.cjs");
  std::filesystem::remove(dist / "rez/runtime/node");
  std::filesystem::create_directories(dist / "rez/runtime/node");  // a folder does not count
  std::filesystem::remove(ui / "index.html");
  EXPECT_EQ(check_required_files(dist, ui),
            message_for((dist / "mcp.cjs").string() + ", " + (dist / "rez/runtime/node").string() + ", " +
                        (ui / "index.html").string()));
}

TEST_F(RequiredFilesTest, NothingPresentListsAllTenAndTheAssets) {
  TempFolder empty;
  std::string list;
  for (const char* file : kRequired) {
    // The UI folder is passed on its own, so its entry loses the 8 characters of "ui/dist/":
    // "ui/dist/index.html" is expected at ui/index.html under the empty folder.
    const auto path = std::string_view(file).starts_with("ui/dist/") ? empty / "ui" / (file + 8) : empty / file;
    list += path.string() + ", ";
  }
  list += (empty / "ui/assets").string() + " (built .js and .css assets required)";
  EXPECT_EQ(check_required_files(empty.path(), empty / "ui"), message_for(list));
}

TEST_F(RequiredFilesTest, AssetsNeedBothScriptsAndStylesheets) {
  const std::string assets_line = (ui / "assets").string() + " (built .js and .css assets required)";
  const struct {
    std::vector<const char*> entries;
    bool passes;
  } cases[] = {
      {{"index-a.JS", "style.CSS"}, true},
      {{"a.js", "b.js", "c.map"}, false},
      {{"a.css"}, false},
      {{".js", ".css"}, false},  // dot files have no extension
      {{"app.js.txt", "b.css"}, false},
      {{"lib.js/", "theme.css/"}, true},  // folders with extensions count as entries
      {{}, false},
  };
  for (const auto& c : cases) {
    // Starting each case from an empty folder keeps files of the case before from satisfying it.
    std::filesystem::remove_all(ui / "assets");
    std::filesystem::create_directories(ui / "assets");
    for (const char* entry : c.entries) {
      // A trailing slash marks an entry to create as a folder.
      if (std::string_view(entry).ends_with("/")) std::filesystem::create_directories(ui / "assets" / entry);
      else write_file(ui / "assets" / entry, "");
    }
    EXPECT_EQ(check_required_files(dist, ui), c.passes ? std::nullopt : std::optional(message_for(assets_line)))
        << ::testing::PrintToString(c.entries);
  }
  // A missing assets folder has to give the same line as one without the right files.
  std::filesystem::remove_all(ui / "assets");
  EXPECT_EQ(check_required_files(dist, ui), message_for(assets_line)) << "no assets folder";
}

}  // namespace
}  // namespace corvane
