#include "support.hpp"
#include "updater/fetch_manifest.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The stand-in's signing helper and the updater agree on key format, context and payload
// bytes, both when the server signs on request and from the command line.
TEST(SigningHelper, EnvelopesItMakesVerify) {
  testing::IsolatedHome home;
  testing::TempDir dir;
  testing::Ed25519Key key;
  testing::StandinUpdateServer server(dir.path());
  const auto settings = server.settings_trusting(key);
  auto manifest = testing::good_manifest(3);
  // Non-ASCII letters, quotes and a line break all change when the payload is escaped into the
  // envelope, so a signature over the wrong form of the text would not verify.
  manifest["releaseNotes"] = "\xC3\xA9t\xC3\xA9 \"notes\"\n";
  const std::string payload = manifest.dump();

  // The key id matches the default of settings_trusting, under which the public half is trusted.
  server.script({{"routes",
                  {{testing::manifest_target(),
                    {{"envelope",
                      {{"keyFile", server.key_file_for(key).string()},
                       {"keyId", "test-key-01"},
                       {"context", testing::kTestContext},
                       {"payload", payload}}}}}}}});
  const auto served = fetch_verified_manifest(settings, home.app_data_folder(), "release");
  ASSERT_TRUE(served) << served.error();
  EXPECT_EQ(served->manifest.releaseNotes, "\xC3\xA9t\xC3\xA9 \"notes\"\n");

  const auto payload_file = dir.path() / "payload.json";
  testing::write_file(payload_file, payload);
  const auto made = testing::run_command(
      {"node", (testing::source_dir() / "standins/update-server/sign-envelope.js").string(), "--key",
       server.key_file_for(key).string(), "--context", testing::kTestContext, "--payload-file", payload_file.string()});
  ASSERT_EQ(made.exit_code, 0);
  const auto verified = authenticate_manifest(settings, made.output, UpdateState{}, "release");
  ASSERT_TRUE(verified) << update_error_message(verified.error());
  EXPECT_EQ(verified->sequence, 3u);
  // No key id was passed on the command line, so the check above also covers an envelope without
  // one.
  EXPECT_FALSE(nlohmann::json::parse(made.output).contains("keyId"));
}

}  // namespace
}  // namespace corvane
