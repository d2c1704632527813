/*
 * Covers update.json from its text form up to the commands that use it. serialize_update_state and
 * parse_update_state fix the format, read_update_state and write_update_state add the file, and
 * modify_update_state changes it under a lock. The channel commands sit on top: they find the
 * folder through the host, then read or change the stored channel. Text that can't be accepted
 * reads as the default state, so damage shows up as missing values and not as an error.
 */
#include "support.hpp"
#include "test_host.hpp"
#include "updater/update_state.hpp"
#include "updater_commands/updater_commands.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::TestHost;
using testing::write_file;

TEST(UpdateStateFormat, WritesTwoSpaceIndentedKeysInOrderWithoutFinalLineFeed) {
  EXPECT_EQ(serialize_update_state({}), "{\n  \"channel\": null,\n  \"lastSequence\": {}\n}");
  // The largest 64-bit value must come out digit for digit; passing through a double would round
  // it.
  UpdateState state{"beta", {{"beta", 9}, {"release", 18446744073709551615ull}}};
  EXPECT_EQ(serialize_update_state(state),
            "{\n  \"channel\": \"beta\",\n  \"lastSequence\": {\n    \"beta\": 9,\n"
            "    \"release\": 18446744073709551615\n  }\n}");
}

// Unknown keys are skipped, even when a nested object repeats a key. A repeated or wrongly typed
// known key, or anything but blanks after the object, rejects the whole text: a floor of -1 also
// loses the valid beta channel beside it. 18446744073709551616 is one past the 64-bit range and is
// refused, not wrapped.
TEST(UpdateStateFormat, ReadsLenientlyAboutContentAndStrictlyAboutForm) {
  const UpdateState fallback{};
  struct Case {
    const char* text;
    UpdateState expected;
  };
  const Case cases[] = {
      {" \n{\"channel\": \"beta\", \"lastSequence\": {\"beta\": 3}} \n", {"beta", {{"beta", 3}}}},
      {"{\"extra\": [1, {\"x\": 1, \"x\": 2}], \"channel\": \"release\"}", {"release", {}}},
      {"{}", fallback},
      {"{\"channel\": null, \"lastSequence\": {\"release\": 0}}", {std::nullopt, {{"release", 0}}}},
      {"{\"channel\": \"Beta\"}", {"Beta", {}}},  // kept as read; only the channel rules refuse it
      // Each of these yields the default state.
      {"{\"channel\": \"beta\", \"channel\": \"release\"}", fallback},
      {"{\"lastSequence\": {\"beta\": 1, \"beta\": 2}}", fallback},
      {"{\"channel\": 7}", fallback},
      {"{\"channel\": \"beta\", \"lastSequence\": {\"beta\": -1}}", fallback},
      {"{\"channel\": \"beta\", \"lastSequence\": {\"beta\": 1.0}}", fallback},
      {"{\"channel\": \"beta\", \"lastSequence\": {\"beta\": 18446744073709551616}}", fallback},
      {"{\"channel\": \"beta\", \"lastSequence\": []}", fallback},
      {"{\"channel\": \"beta\"} x", fallback},
      {"{\"channel\": \"beta\"}{}", fallback},
      {"\xEF\xBB\xBF{\"channel\": \"beta\"}", fallback},
      {"{\"channel\": \"b\xFF\"}", fallback},
      {"[\"beta\"]", fallback},
      {"{\"channel\": \"beta\"", fallback},
      {"", fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_update_state(c.text), c.expected) << c.text;
}

TEST(UpdateStateFile, WriteThenReadRoundTripsAndLeavesNoTemporaryFile) {
  TempDir dir;
  const auto path = dir.path() / "nested" / "folder" / "update.json";
  const UpdateState state{"beta", {{"beta", 4}, {"release", 12}}};
  ASSERT_TRUE(write_update_state(path, state));
  EXPECT_EQ(read_update_state(path), state);
  EXPECT_EQ(read_file(path), serialize_update_state(state));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
  // A missing file is not an error; it reads as the default state.
  EXPECT_EQ(read_update_state(dir.path() / "missing.json"), UpdateState{});
}

TEST(UpdateStateFile, FailedReplaceNamesTheCauseAndRemovesTheTemporaryFile) {
  TempDir dir;
  const auto path = dir.path() / "update.json";
  // Writing a file below update.json turns that name into a non-empty folder. A temporary file can
  // still be written next to it but can't replace a folder, so the failure comes at the last step,
  // when there is something to clean up.
  write_file(path / "occupied", "a folder stands where the file should be");
  const auto saved = write_update_state(path, UpdateState{"release", {}});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, UpdateErrorKind::LocalFile);
  EXPECT_EQ(saved.error().text, "Could not save the update settings: Is a directory");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), "update.json") << "left behind: " << entry.path();
}

TEST(UpdateStateFile, FolderThatCannotBeCreatedIsALocalFileError) {
  TempDir dir;
  // The parent is a plain file, so the folder can't be made. Only the prefix of the message is
  // compared, not the cause after it.
  write_file(dir.path() / "blocker", "a file, not a folder");
  const auto saved = write_update_state(dir.path() / "blocker" / "update.json", UpdateState{});
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().text.starts_with("Could not save the update settings: ")) << saved.error().text;
}

// Each thread owns one key in the same file. Reading, changing and saving must be one step under
// the lock: if two threads read the same state, the later save would drop what the other had
// stored. At the end there are 8 keys, each at 25.
TEST(UpdateStateFile, ConcurrentChangesThroughTheLockAreNeverLost) {
  TempDir dir;
  const auto path = dir.path() / "update.json";
  constexpr int kThreads = 8;
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while threads run; path can be captured
    // by reference because the threads are joined before it goes away.
    threads.emplace_back([&, t] {
      for (int round = 1; round <= kRounds; ++round) {
        // A failed ASSERT leaves only this lambda, so it stops this thread's rounds and not the
        // test.
        ASSERT_TRUE(modify_update_state(path, [&](UpdateState& state) {
          state.lastSequence["c" + std::to_string(t)] = static_cast<std::uint64_t>(round);
        }));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const auto state = read_update_state(path);
  ASSERT_EQ(state.lastSequence.size(), static_cast<size_t>(kThreads));
  for (const auto& [name, value] : state.lastSequence) EXPECT_EQ(value, static_cast<std::uint64_t>(kRounds)) << name;
}

TEST(UpdateStatePath, NamesTheFileOrTheFolderFailure) {
  EXPECT_EQ(update_state_path(std::filesystem::path("/x/app")).value(), std::filesystem::path("/x/app/update.json"));
  EXPECT_EQ(update_state_path(fail("no HOME")).error(), "Could not find the app data folder: no HOME");
}

// file and host are built from app_data, and app_data from dir, so the declaration order matters.
// app_data itself isn't created, which lets a test start without the folder.
class ChannelCommands : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path app_data = dir.path() / "app";
  std::filesystem::path file = app_data / "update.json";
  TestHost host{app_data};
};

TEST_F(ChannelCommands, WithoutAFileGetRepliesReleaseAndSetCreatesTheFile) {
  EXPECT_EQ(update_get_channel(host).value(), "release");
  EXPECT_FALSE(std::filesystem::exists(app_data));
  EXPECT_EQ(update_set_channel(host, "beta").value(), "beta");
  EXPECT_EQ(read_file(file), "{\n  \"channel\": \"beta\",\n  \"lastSequence\": {}\n}");
  EXPECT_EQ(update_get_channel(host).value(), "beta");
  EXPECT_EQ(update_get_channel(host).value().dump(), "\"beta\"");
}

TEST_F(ChannelCommands, StoredChannelsThatAreNotChannelsReadAsReleaseAndStayUntouched) {
  // Matching is exact, so "Beta" is not beta. Get falls back to release in its reply only and
  // doesn't repair the file.
  for (const char* text : {"{\"channel\": null}", "{\"channel\": \"Beta\"}", "{\"channel\": \"stable\"}",
                           "{\"channel\": 1}", "not json"}) {
    write_file(file, text);
    EXPECT_EQ(update_get_channel(host).value(), "release") << text;
    EXPECT_EQ(read_file(file), text);
  }
}

TEST_F(ChannelCommands, SetRefusesAnythingButTheTwoChannelsAndTouchesNothing) {
  const std::string before = "{\"channel\": \"beta\", \"lastSequence\": {\"beta\": 2}}";
  write_file(file, before);
  for (const char* channel : {"Release", "", "BETA", "release ", "stable"}) {
    const auto reply = update_set_channel(host, channel);
    ASSERT_FALSE(reply) << channel;
    EXPECT_EQ(reply.error(), "The update channel must be release or beta");
  }
  EXPECT_EQ(read_file(file), before);
  // Refused before the folder is even looked for.
  TestHost no_folder{fail("no HOME")};
  EXPECT_EQ(update_set_channel(no_folder, "x").error(), "The update channel must be release or beta");
}

TEST_F(ChannelCommands, SetKeepsBothFloorsAndDropsUnknownKeys) {
  // Set rewrites the file from the parsed state, which has no place for "extra", so that key goes
  // while both floors stay.
  write_file(file, "{\"extra\": true, \"channel\": \"release\", \"lastSequence\": {\"release\": 5, \"beta\": 9}}");
  ASSERT_TRUE(update_set_channel(host, "beta"));
  EXPECT_EQ(read_file(file),
            "{\n  \"channel\": \"beta\",\n  \"lastSequence\": {\n    \"beta\": 9,\n"
            "    \"release\": 5\n  }\n}");
}

TEST_F(ChannelCommands, SetOverADamagedFileWritesAFreshOne) {
  // Both texts are rejected as a whole, so set starts from the default state: even the well-formed
  // floor of 3 before the trailing word is not carried over.
  for (const char* damaged : {"{\"channel\": \"beta\", \"lastSequence\": {\"beta\": -3}}",
                              "{\"channel\": \"beta\", \"lastSequence\": {\"beta\": 3}} trailing"}) {
    write_file(file, damaged);
    ASSERT_TRUE(update_set_channel(host, "release"));
    EXPECT_EQ(read_file(file), "{\n  \"channel\": \"release\",\n  \"lastSequence\": {}\n}");
  }
}

TEST_F(ChannelCommands, UnknownFolderFailsBothCommandsWithItsReason) {
  TestHost no_folder{fail("HOME is not set")};
  // The set call uses a valid channel, so it gets past the channel check and the folder error is
  // what comes back.
  EXPECT_EQ(update_get_channel(no_folder).error(), "Could not find the app data folder: HOME is not set");
  EXPECT_EQ(update_set_channel(no_folder, "beta").error(), "Could not find the app data folder: HOME is not set");
}

TEST_F(ChannelCommands, SaveFailureIsReportedWithItsText) {
  write_file(app_data.parent_path() / "blocked", "");
  TestHost blocked{app_data.parent_path() / "blocked" / "app"};
  const auto reply = update_set_channel(blocked, "beta");
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("Could not save the update settings: ")) << reply.error();
}

}  // namespace
}  // namespace corvane
