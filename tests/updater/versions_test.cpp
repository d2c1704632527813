/*
 * Pins down how version texts are read, how they rank, and what evaluate_manifest concludes from
 * them. The steps build on each other: parse_app_version yields a ReleaseVersion, compare_versions
 * orders two of them, and evaluate_manifest turns the running version and a manifest into an
 * UpdateCheck or a refusal. Nothing here touches a server or a file.
 */
#include "support.hpp"
#include "updater/update_check.hpp"
#include "updater/versions.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a failed
// parse the caller goes on with a default version, and the text is in the failure message.
ReleaseVersion version(const char* text) {
  auto parsed = parse_app_version(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(ReleaseVersion{});
}

// These two name the kind of identifier explicitly, so a table entry tells the number 2 apart from
// the text "2".
PrereleaseIdentifier word(const char* text) { return AlphanumericIdentifier{text}; }
PrereleaseIdentifier number(std::uint64_t value) { return value; }

TEST(ParseAppVersion, ReadsTheGrammar) {
  struct Case {
    const char* text;
    ReleaseVersion expected;
  };
  // Outer whitespace and leading v's are dropped, and a number may have a plus sign or leading
  // zeros. What follows the first hyphen is split at dots; a part that reads as a 64-bit number
  // becomes one, and any other part stays text. So +7 becomes 7, a lone + stays text, and
  // 18446744073709551616, one too large, stays text as well. A plus sign starts no build part:
  // "1+build7" is a single identifier.
  const Case cases[] = {
      {"1.2.3", {1, 2, 3, {}}},
      {"  v1.2.3\t\n", {1, 2, 3, {}}},
      {"vv1.2.3", {1, 2, 3, {}}},
      {"01.2.3", {1, 2, 3, {}}},
      {"+1.2.3", {1, 2, 3, {}}},
      {"1.2.3-beta.2", {1, 2, 3, {word("beta"), number(2)}}},
      {"1.2.3-rc.1+build7", {1, 2, 3, {word("rc"), word("1+build7")}}},
      {"1.2.3-a..b", {1, 2, 3, {word("a"), word(""), word("b")}}},
      {"1.2.3-+7.+.-", {1, 2, 3, {number(7), word("+"), word("-")}}},
      {"1.2.3-x-y", {1, 2, 3, {word("x-y")}}},
      {"1.2.3-18446744073709551616", {1, 2, 3, {word("18446744073709551616")}}},
      {"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, {}}},
      {"\xE2\x80\x83"
       "0.4.10\xC2\xA0",
       {0, 4, 10, {}}},  // Unicode spaces around it
  };
  for (const auto& c : cases) EXPECT_EQ(parse_app_version(c.text), c.expected) << c.text;
}

TEST(ParseAppVersion, RefusesEverythingElse) {
  // Exactly three numbers are needed before the hyphen. There, unlike in the suffix, a number that
  // is too large is refused. "1.2.3+build7" fails because its third part is "3+build7", and
  // "1.2.3-\n" because trimming leaves an empty suffix.
  for (const char* text :
       {"V1.2.3", "1.2", "1.2.3.4", "1.2.3-", "1.2.3+build7", "1..3", "1.2.x", "18446744073709551616.0.0", "", "v",
        "1.2.+", "1.2.-3", "1.2.3 -beta", " 1 .2.3", "1.2.3\xEF\xBC\x91", "1.2.3-\n", "-1.2.3"}) {
    EXPECT_FALSE(parse_app_version(text)) << text;
  }
}

TEST(CompareVersions, FollowsPrecedence) {
  // Listed from lowest to highest, so positions give the expected order. beta.2 comes before
  // beta.11 because numbers compare by value, and 1.0.1-0 lies above 1.0.0 but below 1.0.1.
  const char* chain[] = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.1-0",          "1.0.1",      "1.1.0",        "2.0.0",
      "10.0.0"};
  const size_t count = std::size(chain);
  for (size_t i = 0; i < count; ++i) {
    // Running over the full square checks each pair in both directions and each version against
    // itself.
    for (size_t j = 0; j < count; ++j) {
      const auto expected = i <=> j;
      EXPECT_EQ(compare_versions(version(chain[i]), version(chain[j])), expected) << chain[i] << " vs " << chain[j];
    }
  }
  struct Equal {
    const char* a;
    const char* b;
  };
  for (const auto& [a, b] : {Equal{"1.0.0-01", "1.0.0-1"}, Equal{"v1.2.3", "1.2.3"}, Equal{"001.02.3", "1.2.3"},
                             Equal{"1.0.0-+1", "1.0.0-1"}}) {
    EXPECT_EQ(compare_versions(version(a), version(b)), std::strong_ordering::equal) << a << " vs " << b;
  }
  // Numeric ranks below alphanumeric; texts compare bytewise, a prefix lower.
  EXPECT_TRUE(compare_versions(version("1.0.0-999"), version("1.0.0-a")) < 0);
  // B is byte 0x42 and a is 0x61, so upper case ranks lower.
  EXPECT_TRUE(compare_versions(version("1.0.0-B"), version("1.0.0-a")) < 0);
  EXPECT_TRUE(compare_versions(version("1.0.0-a"), version("1.0.0-a\xC3\xA9")) < 0);
  EXPECT_TRUE(compare_versions(version("1.0.0-a.0.b"), version("1.0.0-a..b")) < 0);  // empty is alphanumeric
}

// The app and channel match what evaluate_manifest expects, so a test changes only the field it is
// about. Notes, minimum version and artifacts keep their defaults.
UpdateManifest manifest_with(const char* version_text) {
  UpdateManifest manifest;
  manifest.schemaVersion = 1;
  manifest.sequence = 11;
  manifest.app = "corvane";
  manifest.channel = "release";
  manifest.version = version_text;
  return manifest;
}

TEST(EvaluateManifest, BuildsTheCheckInItsKeyOrder) {
  // The leading v is ignored when comparing but kept in latestVersion, which repeats the
  // manifest's text.
  auto manifest = manifest_with("v0.5.0");
  manifest.releaseNotes = "Notes";
  manifest.isCritical = true;
  manifest.artifacts["linux"] = Artifact{"setup.run", std::string(64, 'a'), 3};
  const auto check = evaluate_manifest("0.4.10", manifest, "release");
  ASSERT_TRUE(check);
  EXPECT_EQ(to_json(*check).dump(),
            "{\"currentVersion\":\"0.4.10\",\"channel\":\"release\",\"status\":\"available\","
            "\"latestVersion\":\"v0.5.0\",\"releaseNotes\":\"Notes\",\"isCritical\":true,\"unsupported\":false,"
            "\"installerAvailable\":true,\"manualNote\":null,\"sequence\":11}");
}

TEST(EvaluateManifest, StatusSupportAndInstallerNote) {
  struct Case {
    const char* current;
    const char* latest;
    std::optional<std::string> min_supported;
    std::vector<std::string> platforms;
    const char* status;
    bool unsupported;
    bool installer;
    bool note;
  };
  // A version is unsupported only when it is below a readable minimum: 1.9.9 is below 2.0.0, 2.0.0
  // itself is not, and "soon" is ignored. A pre-release counts as lower, so 1.0.0-rc.1 fails a
  // minimum of 1.0.0. The installer flag needs an artifact under exactly "linux"; "Linux" doesn't
  // count. The note appears only when an update is available without such an artifact, so the
  // "ahead" rows have none.
  const Case cases[] = {
      {"1.2.3", "v1.2.3", std::nullopt, {}, "up-to-date", false, false, false},
      {"1.4.0", "1.3.9", std::nullopt, {}, "ahead", false, false, false},
      {"1.4.0", "1.3.9", std::nullopt, {"windows"}, "ahead", false, false, false},
      {"1.0.0", "1.1.0", std::nullopt, {"windows"}, "available", false, false, true},
      {"1.0.0", "1.1.0", std::nullopt, {"linux"}, "available", false, true, false},
      {"1.0.0", "1.1.0", std::nullopt, {"Linux"}, "available", false, false, true},
      {"1.9.9", "2.1.0", "2.0.0", {"linux"}, "available", true, true, false},
      {"2.0.0", "2.1.0", "2.0.0", {"linux"}, "available", false, true, false},
      {"1.9.9", "2.1.0", "soon", {"linux"}, "available", false, true, false},
      {"1.0.0-rc.1", "1.0.0", "1.0.0", {}, "available", true, false, true},
  };
  for (const auto& c : cases) {
    auto manifest = manifest_with(c.latest);
    manifest.minSupported = c.min_supported;
    for (const auto& platform : c.platforms) manifest.artifacts[platform] = Artifact{"f", std::string(64, '0'), 1};
    const auto check = evaluate_manifest(c.current, manifest, "release");
    ASSERT_TRUE(check) << c.current;
    EXPECT_EQ(check->status, c.status) << c.current << " " << c.latest;
    EXPECT_EQ(check->latestVersion, c.latest);
    EXPECT_EQ(check->unsupported, c.unsupported) << c.current << " " << c.latest;
    EXPECT_EQ(check->installerAvailable, c.installer) << c.current << " " << c.latest;
    EXPECT_EQ(check->manualNote,
              c.note ? std::optional<std::string>(
                           "No installer is published for this platform (linux) yet; download it from the website.")
                     : std::nullopt)
        << c.current << " " << c.latest;
  }
}

TEST(EvaluateManifest, RefusesOtherAppsChannelsAndAnUnreadableOwnVersionInThatOrder) {
  // Wrong in three ways at once: app, channel and the running version "bad". Each later step
  // removes the fault just reported, so the next message shows which check follows. The app name
  // is compared with case, as "Corvane" is refused.
  auto other_app = manifest_with("1.0.0");
  other_app.app = "Corvane";
  other_app.channel = "beta";
  auto refused = evaluate_manifest("bad", other_app, "release");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, UpdateErrorKind::NotApplicable);
  EXPECT_EQ(update_error_message(refused.error()), "The update manifest is for Corvane, not corvane");

  auto other_channel = manifest_with("1.0.0");
  other_channel.channel = "beta";
  refused = evaluate_manifest("bad", other_channel, "release");
  EXPECT_EQ(update_error_message(refused.error()), "The update manifest is for the beta channel, not release");

  refused = evaluate_manifest("0.4", manifest_with("1.0.0"), "release");
  EXPECT_EQ(refused.error().kind, UpdateErrorKind::NotApplicable);
  EXPECT_EQ(update_error_message(refused.error()), "This app's version \"0.4\" is unreadable");
}

}  // namespace
}  // namespace corvane
