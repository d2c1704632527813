#include "support.hpp"
#include "test_host.hpp"
#include "updater/update_check.hpp"
#include "updater_commands/updater_commands.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>  // the file's inode shows whether it was replaced

namespace corvane {
namespace {

using nlohmann::ordered_json;
using testing::good_manifest;
using testing::read_file;
using testing::write_file;

// Members initialise in declaration order and later ones use earlier ones: the server needs
// server_dir, settings need the server and the key, and the host needs home. Keep that order when
// adding fields.
class UpdateCheckRun : public ::testing::Test {
 protected:
  testing::IsolatedHome home;
  testing::TempDir server_dir;
  testing::Ed25519Key key;
  testing::StandinUpdateServer server{server_dir.path()};
  UpdaterSettings settings = server.settings_trusting(key);
  testing::TestHost host{home.app_data_folder()};

  std::filesystem::path state_file() const { return home.app_data_folder() / "update.json"; }
  // The channel argument picks only where the envelope is served; the manifest carries its own
  // channel field. Giving the two different values is how a mismatch is tested.
  void publish(const ordered_json& manifest, const std::string& channel = "release") {
    server.serve_manifest(testing::signed_envelope(key, "test-key-01", manifest.dump()), channel);
  }
  Result<UpdateCheck> check(const std::optional<std::string>& channel) {
    return run_update_check(settings, home.app_data_folder(), channel, "0.4.10");
  }
};

TEST_F(UpdateCheckRun, RaisesTheFloorOnceAndThenWritesNothing) {
  write_file(state_file(), "{\"channel\": \"release\", \"lastSequence\": {\"release\": 3, \"beta\": 40}}");
  // Sequence 9 is above the stored 3, so the release floor becomes 9 while beta stays at 40. The
  // saved text lists beta first although the input had release first.
  publish(good_manifest(9, "0.5.0"));
  const auto first = check(std::nullopt);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status, "available");
  const std::string after_first = read_file(state_file());
  EXPECT_EQ(after_first,
            "{\n  \"channel\": \"release\",\n  \"lastSequence\": {\n    \"beta\": 40,\n"
            "    \"release\": 9\n  }\n}");

  struct stat before {};
  ::stat(state_file().c_str(), &before);
  const auto second = check(std::nullopt);
  ASSERT_TRUE(second) << second.error();
  struct stat after {};
  ::stat(state_file().c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino);  // a save would have replaced the file
  EXPECT_EQ(read_file(state_file()), after_first);
}

TEST_F(UpdateCheckRun, CheckingBetaRaisesOnlyBetaAndKeepsTheStoredChannel) {
  write_file(state_file(), "{\"channel\": \"release\", \"lastSequence\": {\"release\": 3}}");
  // The version equals the running 0.4.10, so the status is up-to-date, yet 12 is still stored:
  // the floor follows the sequence, not the version.
  publish(good_manifest(12, "0.4.10", "beta"), "beta");
  const auto result = check("beta");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(
      to_json(*result).dump(),
      "{\"currentVersion\":\"0.4.10\",\"channel\":\"beta\",\"status\":\"up-to-date\",\"latestVersion\":\"0.4.10\","
      "\"releaseNotes\":\"Fixes\",\"isCritical\":false,\"unsupported\":false,\"installerAvailable\":true,"
      "\"manualNote\":null,\"sequence\":12}");
  const auto state = read_update_state(state_file());
  EXPECT_EQ(state.channel, "release");
  EXPECT_EQ(state.lastSequence, (std::map<std::string, std::uint64_t>{{"release", 3}, {"beta", 12}}));
}

TEST_F(UpdateCheckRun, SequenceZeroWithoutAnEntryPassesAndWritesNothing) {
  // A channel with no entry accepts sequence 0, and since 0 raises nothing, no file is created.
  // 0.4.9 is below 0.4.10, hence "ahead".
  publish(good_manifest(0, "0.4.9"));
  const auto result = check(std::nullopt);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status, "ahead");
  EXPECT_FALSE(std::filesystem::exists(state_file()));
}

TEST_F(UpdateCheckRun, ManifestsThatDoNotApplyLeaveTheFloorWhereItWas) {
  // Kept on one line, unlike saved text, so even a rewrite with equal values would fail the last
  // comparison. Sequence 20 would raise the floor of 3 if it were stored before the manifest is
  // judged.
  const std::string stored = "{\"channel\": null, \"lastSequence\": {\"release\": 3}}";
  write_file(state_file(), stored);
  auto other_app = good_manifest(20);
  other_app["app"] = "pellwick";
  publish(other_app);
  EXPECT_EQ(check("release").error(), "The update manifest is for pellwick, not corvane");
  auto other_channel = good_manifest(20, "0.5.0", "beta");
  publish(other_channel);
  EXPECT_EQ(check("release").error(), "The update manifest is for the beta channel, not release");
  publish(good_manifest(20));
  EXPECT_EQ(run_update_check(settings, home.app_data_folder(), "release", "0.4").error(),
            "This app's version \"0.4\" is unreadable");
  EXPECT_EQ(read_file(state_file()), stored);
}

TEST_F(UpdateCheckRun, ChannelArgumentIsCheckedBeforeAnyRequest) {
  // An empty string is a wrong name here, not a missing choice; nullopt stands for that.
  for (const char* channel : {"Release", "", "nightly"})
    EXPECT_EQ(check(channel).error(), "The update channel must be release or beta");
  EXPECT_TRUE(server.journal().empty());
  EXPECT_EQ(run_update_check(settings, fail("no HOME"), std::nullopt, "0.4.10").error(),
            "Could not find the app data folder: no HOME");
}

TEST_F(UpdateCheckRun, CommandRepliesTheRecordOrTheText) {
  publish(good_manifest(2, "1.0.0"));
  const auto reply = update_check(settings, host, std::nullopt);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["status"], "available");
  EXPECT_EQ((*reply)["currentVersion"], "0.4.10");
  EXPECT_EQ(read_update_state(state_file()).lastSequence.at("release"), 2u);

  server.script({{"routes", ordered_json::object()}});
  EXPECT_EQ(update_check(settings, host, "beta").error(), "No update has been published for this channel yet");
}

}  // namespace
}  // namespace corvane
