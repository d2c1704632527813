// In a program of its own: getrusage's peak resident size covers the whole process, so
// no other test's allocations may stand in it.
#include "support.hpp"
#include "updater/fetch_manifest.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace corvane {
namespace {

long peak_resident_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// `unit` repeated to fill the manifest's byte cap, between `head` and `tail`.
std::string filled_body(std::string_view head, std::string_view unit, std::string_view tail) {
  std::string body(head);
  while (body.size() + unit.size() + tail.size() <= kManifestBodyLimit) body.append(unit);
  return body.append(tail);
}

TEST(HostileManifestBody, TenMebibytesAreRefusedWithLittleMemory) {
  testing::IsolatedHome home;
  testing::TempDir dir;
  testing::Ed25519Key key;
  testing::StandinUpdateServer server(dir.path());
  const auto settings = server.settings_trusting(key);
  struct Case {
    const char* name;
    std::string body;
  };
  const Case cases[] = {
      {"arrays opened without end", filled_body("", "[", "")},
      {"objects opened without end", filled_body("", "{\"a\":", "")},
      // Well formed and shallow, under a key the envelope ignores.
      {"millions of small objects", filled_body("{\"x\":[", "{},", "{}]}")},
  };
  for (const auto& c : cases) {
    ASSERT_LE(c.body.size(), kManifestBodyLimit);
    const auto body_file = dir.path() / "body";
    testing::write_file(body_file, c.body);
    server.script({{"routes", {{testing::manifest_target(), {{"bodyFile", body_file.string()}}}}}});
    const auto verified = fetch_verified_manifest(settings, home.app_data_folder(), "release");
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), "The update manifest is not in the expected format") << c.name;
  }
  EXPECT_LT(peak_resident_kib(), 256 * 1024);
}

}  // namespace
}  // namespace corvane
