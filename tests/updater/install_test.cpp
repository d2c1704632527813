#include "support.hpp"
#include "test_host.hpp"
#include "updater/installer_download.hpp"
#include "updater/installer_launch.hpp"
#include "updater/update_install.hpp"
#include "updater_commands/updater_commands.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

namespace corvane {
namespace {

using nlohmann::ordered_json;
using testing::good_manifest;
using testing::read_file;
using testing::write_file;

// Turns the host's recorded events into plain values for comparison. It uses EXPECT because the
// ASSERT macros return without a value, which a function returning a vector does not allow.
std::vector<UpdateProgress> progress_of(const std::vector<std::pair<std::string, ordered_json>>& events) {
  std::vector<UpdateProgress> out;
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "update-progress");
    // ordered_json keeps insertion order, so begin() is the key written first. Plain json sorts
    // its keys and would put "downloaded" ahead of "total" whatever the sender did.
    EXPECT_EQ(payload.begin().key(), "downloaded");  // key order
    out.push_back({payload["downloaded"].get<std::uint64_t>(), payload["total"].get<std::uint64_t>()});
  }
  return out;
}

// Each line must be one complete JSON document, since parse throws on anything else. A file that
// cannot be opened gives an empty list.
std::vector<nlohmann::json> read_journal_lines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> entries;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

// Members are initialised in the order declared, and later ones use earlier ones: the server needs
// its folder, the settings need the server and the key, and the target needs the home. Keep that
// order when adding or moving a member.
class InstallerDownload : public ::testing::Test {
 protected:
  testing::IsolatedHome home;
  testing::TempDir server_dir;
  testing::Ed25519Key key;
  testing::StandinUpdateServer server{server_dir.path()};
  UpdaterSettings settings = server.settings_trusting(key);
  std::filesystem::path target = home.download_folder() / "Setup 1.2.exe";
  std::vector<UpdateProgress> events;

  // The route is the path that installer_address builds for "Setup 1.2.exe", with the space as
  // %20. It has to change together with the name used in target and download().
  void serve(const ordered_json& answer) {
    server.script({{"routes", {{"/download/quorvel/corvane/Setup%201.2.exe", answer}}}});
  }
  // The default limit of 1u << 30 is 1073741824 bytes, far above any body served here, so the size
  // check only matters to a test that passes its own limit. Clearing the events lets each call be
  // compared by itself.
  std::expected<void, UpdateError> download(std::uint64_t expected_size = 1u << 30) {
    events.clear();
    std::uint64_t reported = 0;
    return download_installer(settings, installer_address(settings, "Setup 1.2.exe"), target, reported, expected_size,
                              [&](const UpdateProgress& progress) { events.push_back(progress); });
  }
};

// Reports fall on exact multiples of 262144 bytes, however the data is cut up. With chunks of
// 10007, 26 chunks make 260182 bytes and 27 make 270189, yet the first report says 262144. A body
// of 1000000 passes three multiples, and the fourth report comes from reaching the known total.
// Without Content-Length the total is 0 and that last report is absent; an empty body reports
// nothing.
TEST_F(InstallerDownload, ReportsProgressEvery256KiBAndAtTheKnownTotal) {
  struct Case {
    const char* name;
    ordered_json answer;
    std::size_t size;
    std::vector<UpdateProgress> expected;
  };
  const Case cases[] = {
      {"with Content-Length",
       {{"bodyPattern", {{"size", 1000000}}}, {"chunkSize", 10007}},
       1000000,
       {{262144, 1000000}, {524288, 1000000}, {786432, 1000000}, {1000000, 1000000}}},
      {"without Content-Length",
       {{"bodyPattern", {{"size", 1000000}}}, {"contentLength", "omit"}},
       1000000,
       {{262144, 0}, {524288, 0}, {786432, 0}}},
      {"100 bytes", {{"bodyPattern", {{"size", 100}}}}, 100, {{100, 100}}},
      {"a leading plus", {{"bodyPattern", {{"size", 100}}}, {"contentLength", "+100"}}, 100, {{100, 100}}},
      {"empty body", {{"body", ""}}, 0, {}},
  };
  for (const auto& c : cases) {
    serve(c.answer);
    const auto done = download();
    ASSERT_TRUE(done) << c.name << ": " << update_error_message(done.error());
    EXPECT_EQ(events, c.expected) << c.name;
    // Every case writes to the same target, so this also shows that an earlier file is replaced
    // whole: the 100-byte case follows one of 1000000 bytes.
    EXPECT_EQ(read_file(target), testing::pattern_bytes(c.size)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(partial_download_path(target))) << c.name;
  }
  EXPECT_EQ(server.journal().back()["target"], "/download/quorvel/corvane/Setup%201.2.exe");
  // The comparison is for equality, so any permission for group or others on the folder fails it.
  EXPECT_EQ(std::filesystem::status(home.download_folder()).permissions(), std::filesystem::perms::owner_all);
}

// An error status is refused before anything is written, so no partial file appears. A transfer
// that breaks after its body has begun leaves the partial file behind. In no case may a file stand
// under the final name.
TEST_F(InstallerDownload, FailuresNameTheirStep) {
  struct Case {
    const char* name;
    ordered_json answer;
    std::string message;  // a prefix when it ends with ": "
    bool leaves_partial;
  };
  const Case cases[] = {
      {"401", {{"status", 401}}, "The download server needs you to sign in", false},
      {"403", {{"status", 403}}, "The download server needs you to sign in", false},
      {"404", {{"status", 404}}, "The download server answered HTTP 404", false},
      {"500", {{"status", 500}}, "The download server answered HTTP 500", false},
      {"a redirect with nowhere to go",
       {{"status", 302}, {"body", "moved"}},
       "The download server answered HTTP 302",
       false},
      {"cut off", {{"bodyPattern", {{"size", 300000}}}, {"cutAfter", 100000}}, "The download was interrupted: ", true},
      {"a pause longer than the read time-out",
       {{"bodyPattern", {{"size", 300000}}}, {"chunkSize", 100000}, {"delayMs", 600000}},
       "The download was interrupted: nothing arrived from the server for 2 s",
       true},
  };
  // The stalled case pauses for 600000 ms, ten minutes, so only this time-out can end it in
  // reasonable time. The expected message quotes the same 2 s.
  settings.read_timeout = std::chrono::seconds(2);
  for (const auto& c : cases) {
    std::error_code ignored;
    // The download folder lies under the cache home. Without this, a partial file left by one case
    // would be found by the next and upset its leaves_partial check.
    std::filesystem::remove_all(home.cache_home(), ignored);
    serve(c.answer);
    const auto done = download();
    ASSERT_FALSE(done) << c.name;
    const auto text = update_error_message(done.error());
    // The text after the colon is the detail of the particular failure, so only the fixed
    // beginning is compared.
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(text.starts_with(c.message)) << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.message) << c.name;
    }
    EXPECT_EQ(std::filesystem::exists(partial_download_path(target)), c.leaves_partial) << c.name;
    EXPECT_FALSE(std::filesystem::exists(target)) << c.name;
  }
  // The test counts on nothing listening on port 1, so the connection itself fails and there is no
  // HTTP status to report.
  settings.base_url = "https://127.0.0.1:1";
  const auto unreachable = download();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(update_error_message(unreachable.error()).starts_with("Could not download the update: "));
}

// Through a CONNECT proxy a client sees two answers, the proxy's to the tunnel request and then
// the server's own. The 403 has to be taken from the second, although the tunnel was opened
// successfully.
TEST_F(InstallerDownload, BehindAConnectProxyTheServersOwnAnswerCounts) {
  testing::ConnectProxy proxy(server_dir.path() / "proxy");
  serve({{"status", 403}, {"body", "<html>sign in first</html>"}});
  const auto refused = download();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, UpdateErrorKind::SignInRequired);
  EXPECT_EQ(update_error_message(refused.error()), "The download server needs you to sign in");
  EXPECT_FALSE(std::filesystem::exists(home.download_folder()));  // not even the folder

  serve({{"bodyPattern", {{"size", 300000}}}});
  const auto done = download();
  ASSERT_TRUE(done) << update_error_message(done.error());
  EXPECT_EQ(read_file(target), testing::pattern_bytes(300000));
  EXPECT_EQ(events.back(), (UpdateProgress{300000, 300000}));
  // One tunnel for each of the two downloads so far, both to the server's own port. This is
  // checked before the next attempt, which also goes through the proxy.
  EXPECT_EQ(proxy.tunnels(), std::vector<std::string>(2, "127.0.0.1:" + std::to_string(server.port())));

  // The proxy's own refusal is no answer of the server's.
  settings.base_url = "https://127.0.0.1:1";
  // The tunnel to port 1 cannot be opened. That has to read as a failure to connect, not as a
  // status the download server answered.
  const auto unreachable = download();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(update_error_message(unreachable.error()).starts_with("Could not download the update: "))
      << update_error_message(unreachable.error());
}

// Leaving out Content-Length means the excess shows only by counting what arrives: 1001 bytes
// against a signed 1000. Unlike an interrupted download, this one also removes its partial file,
// because its content is already known not to match the manifest.
TEST_F(InstallerDownload, StopsOnceMoreBytesArriveThanSigned) {
  serve({{"bodyPattern", {{"size", 1001}}}, {"contentLength", "omit"}});
  const auto done = download(1000);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind, UpdateErrorKind::Untrusted);
  EXPECT_EQ(update_error_message(done.error()),
            "The downloaded installer is 1001 bytes; the signed manifest says 1000");
  EXPECT_FALSE(std::filesystem::exists(partial_download_path(target)));
  EXPECT_FALSE(std::filesystem::exists(target));
}

// A regular file occupies the folder's path, so creating the folder fails even for a user who may
// write anywhere.
TEST_F(InstallerDownload, FolderThatCannotBeMadeIsReported) {
  write_file(home.cache_home() / "lumvale-updates", "a file where the folder goes");
  serve({{"body", "x"}});
  const auto done = download();
  ASSERT_FALSE(done);
  EXPECT_TRUE(update_error_message(done.error()).starts_with("Could not prepare the download folder: "))
      << update_error_message(done.error());
}

TEST(InstallerNames, AddressAndPartialFile) {
  const UpdaterSettings settings{"https://u.example/base//", {}, "", ""};
  // Both trailing slashes of the base are dropped before the path is joined on.
  EXPECT_EQ(installer_address(settings, "Setup 1.2.exe"),
            "https://u.example/base/download/quorvel/corvane/Setup%201.2.exe");
  // Letters, digits and -._~ pass unchanged; everything else is encoded byte by byte, so the two
  // UTF-8 bytes of é become %C3%A9. Encoding the slash keeps a file name within one path segment.
  EXPECT_EQ(percent_encode_path_segment("aZ09-._~ %/\"'$()caf\xC3\xA9"), "aZ09-._~%20%25%2F%22%27%24%28%29caf%C3%A9");
  // Only the last extension is replaced: "Setup 1.2.exe" keeps its ".2" and becomes "Setup
  // 1.2.part". A name without an extension gets ".part" added.
  EXPECT_EQ(partial_download_path("/d/Setup.exe"), std::filesystem::path("/d/Setup.part"));
  EXPECT_EQ(partial_download_path("/d/setup"), std::filesystem::path("/d/setup.part"));
  EXPECT_EQ(partial_download_path("/d/Setup 1.2.exe"), std::filesystem::path("/d/Setup 1.2.part"));
  // A total of 0 means unknown, and a header that is not wholly a number gives it: "12a" is 0, not
  // 12. The largest 64-bit value, 18446744073709551615, is accepted, and one more gives 0 instead
  // of wrapping round.
  struct Length {
    std::optional<std::string> header;
    std::uint64_t total;
  };
  for (const auto& [header, total] :
       {Length{"1000", 1000}, Length{"+7", 7}, Length{std::nullopt, 0}, Length{"", 0}, Length{"12a", 0},
        Length{"-5", 0}, Length{"18446744073709551616", 0}, Length{"18446744073709551615", 18446744073709551615ull}}) {
    EXPECT_EQ(read_content_length(header), total) << header.value_or("(absent)");
  }
}

// The digest is passed in upper case throughout, so the accepted file shows that letter case in
// the manifest's checksum does not matter.
TEST(VerifyInstaller, SizeThenDigest) {
  testing::TempDir dir;
  const auto file = dir.path() / "setup.run";
  const std::string bytes = testing::pattern_bytes(200000);
  write_file(file, bytes);
  std::string upper = testing::sha256_hex(bytes);
  // toupper is undefined for negative values other than EOF, which a plain char may hold, hence
  // the cast to unsigned char first.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(verify_installer(file, {"setup.run", upper, 200000}));

  struct Case {
    Artifact artifact;
    std::string message;
  };
  // Each case has exactly one wrong field. The first two carry the right digest with a size one
  // off either way; the last has the right size, so only the checksum can refuse it.
  const Case cases[] = {
      {{"setup.run", upper, 200001}, "The downloaded installer is 200000 bytes; the signed manifest says 200001"},
      {{"setup.run", upper, 199999}, "The downloaded installer is 200000 bytes; the signed manifest says 199999"},
      {{"setup.run", std::string(64, '0'), 200000},
       "The downloaded installer does not match its signed checksum; it was not run"},
  };
  for (const auto& c : cases) {
    const auto verified = verify_installer(file, c.artifact);
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error().kind, UpdateErrorKind::Untrusted);
    EXPECT_EQ(update_error_message(verified.error()), c.message);
  }
  // A file that cannot be opened gets a message of its own, so a read failure is not mistaken for
  // a wrong size or checksum.
  const auto missing = verify_installer(dir.path() / "gone", {"gone", upper, 1});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(update_error_message(missing.error()).starts_with("Could not read the downloaded installer: "));
}

// After -c and the script, sh takes the next arguments as $0, $1 and $2: here the installer,
// --silent and the app. The paths never become part of the script text, so quotes and $(x) in them
// are not interpreted. The semicolon lets the app start again whatever the installer's exit
// status, and exec puts it in the shell's place.
TEST(InstallerLaunchPlan, PassesThePathsAsArgumentsOfAFixedScript) {
  const auto plan = installer_launch_plan("/c/it's \"a\" $(x).run", "/opt/corvane/corvane");
  EXPECT_EQ(plan.program, "/bin/sh");
  EXPECT_EQ(plan.arguments, (std::vector<std::string>{"-c", "\"$0\" \"$1\"; exec \"$2\"", "/c/it's \"a\" $(x).run",
                                                      "--silent", "/opt/corvane/corvane"}));
}

class UpdateInstall : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("CORVANE_INSTALLER_JOURNAL", installer_journal.c_str(), 1);
    std::filesystem::copy_file(testing::source_dir() / "standins/installer/installer.js", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  void TearDown() override { ::unsetenv("CORVANE_INSTALLER_JOURNAL"); }

  // Publishes a manifest offering the stand-in installer under the given file name.
  void offer(const std::string& file, const std::function<void(ordered_json&)>& change = {},
             const ordered_json& download_answer = nullptr) {
    // Digest and size are computed from the very file that is served, so the offer is sound unless
    // a test alters it.
    const std::string installer = read_file(testing::source_dir() / "standins/installer/installer.js");
    auto manifest = good_manifest(8, "0.5.0");
    manifest["artifacts"]["linux"] = {{"file", file},
                                      {"sha256", testing::sha256_hex(installer)},
                                      {"size", installer.size()}};
    // The change is made after the correct artifact is filled in and before signing. An altered
    // manifest therefore still carries a valid signature, and a refusal comes from its content.
    if (change) change(manifest);
    server.script(
        {{"routes",
          {{testing::manifest_target(), {{"body", testing::signed_envelope(key, "test-key-01", manifest.dump())}}},
           {"/download/quorvel/corvane/" + percent_encode_path_segment(file),
            download_answer.is_null()
                ? ordered_json{{"bodyFile", (testing::source_dir() / "standins/installer/installer.js").string()}}
                : download_answer}}}});
  }
  // Polls every 50 ms for up to 20 s and returns as soon as there are at least the wanted number
  // of entries. On time-out it returns what is there, so the caller's check on the size shows how
  // many were missing.
  std::vector<nlohmann::json> wait_for_installer_journal(std::size_t entries) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::filesystem::exists(installer_journal)) {
        auto lines = read_journal_lines(installer_journal);
        if (lines.size() >= entries) return lines;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::filesystem::exists(installer_journal) ? read_journal_lines(installer_journal)
                                                      : std::vector<nlohmann::json>{};
  }
  // Tells whether any request went beyond the manifest to an installer, whatever its file name.
  bool download_requested() const {
    for (const auto& entry : server.journal()) {
      if (entry["target"].get<std::string>().starts_with("/download/")) return true;
    }
    return false;
  }

  // The order matters here too: the journal path, the program and the host are all built from the
  // home, and the settings from the server and the key.
  testing::IsolatedHome home;
  testing::TempDir server_dir;
  testing::Ed25519Key key;
  testing::StandinUpdateServer server{server_dir.path()};
  UpdaterSettings settings = server.settings_trusting(key);
  std::filesystem::path installer_journal = home.root() / "installer-journal.jsonl";
  // The name holds spaces and a command substitution. If a shell ever expanded it, a file called
  // relaunch-pwned would appear, and the launch test looks for one.
  std::filesystem::path program = home.root() / "my corvane $(touch relaunch-pwned)";
  std::shared_ptr<testing::TestHost> host = std::make_shared<testing::TestHost>(home.app_data_folder(),
                                                                                Result<std::filesystem::path>(program));
};

TEST_F(UpdateInstall, StartsTheVerifiedInstallerSilentlyThenRelaunchesAndAsksToExit) {
  const std::string file = "it's \"corvane\" $(touch pwned) setup.run";
  // Stored with a sequence of 2 and in this exact spacing, because the file is compared as text at
  // the end; even rewriting it with the same values would fail.
  write_file(home.app_data_folder() / "update.json", "{\"channel\": \"release\", \"lastSequence\": {\"release\": 2}}");
  offer(file);
  const auto reply = update_install(settings, host, std::nullopt, "token-not-used");
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->dump(),
            "{\"kind\":\"restarting\",\"message\":\"Installing the update. The app will close and open again.\","
            "\"path\":null}");

  // Two entries are due: the installer first, then the app started again from the same shell.
  const auto journal = wait_for_installer_journal(2);
  ASSERT_EQ(journal.size(), 2u);
  const auto target = home.download_folder() / file;
  EXPECT_EQ(journal[0]["program"], target.string());
  EXPECT_EQ(journal[0]["args"], nlohmann::json::array({"--silent"}));
  // The process to wait for is the one being updated, which here is the test itself. The
  // relaunched app has to see the same number.
  EXPECT_EQ(journal[0]["env"]["CORVANE_RELAUNCH_WAIT_PID"], std::to_string(::getpid()));
  EXPECT_EQ(journal[1]["program"], program.string());
  EXPECT_EQ(journal[1]["args"], nlohmann::json::array());
  EXPECT_EQ(journal[1]["env"]["CORVANE_RELAUNCH_WAIT_PID"], std::to_string(::getpid()));
  // The access token is given to update_install for its requests and must not be passed on in the
  // environment of the programs it starts.
  for (const auto& entry : journal) EXPECT_NE(entry["env"]["ACCESS_TOKEN"], "token-not-used");

  ASSERT_TRUE(host->wait_for_exit_request(std::chrono::seconds(10)));
  EXPECT_EQ(host->exit_codes(), std::vector<int>{0});

  EXPECT_TRUE(std::filesystem::exists(target));  // stays after a successful start
  // A relative touch would write into the shell's working directory, so both the home and the
  // test's current directory are searched for the files.
  EXPECT_FALSE(std::filesystem::exists(home.root() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(home.root() / "relaunch-pwned"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / "relaunch-pwned"));
  // The install never moves the floor.
  EXPECT_EQ(read_file(home.app_data_folder() / "update.json"),
            "{\"channel\": \"release\", \"lastSequence\": {\"release\": 2}}");
  const auto progress = progress_of(host->events());
  // back() on an empty vector is undefined, so the test must stop here if no progress was sent.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().downloaded, progress.back().total);
}

TEST_F(UpdateInstall, OnceAnInstallerHasStartedEveryFurtherInstallIsRefused) {
  offer("setup.run");
  // Two at once: the second waits for the first, then finds its installer started.
  auto first = std::async(std::launch::async,
                          [&] { return update_install(settings, host, std::nullopt, std::nullopt); });
  auto second = std::async(std::launch::async,
                           [&] { return update_install(settings, host, std::nullopt, std::nullopt); });
  const auto one = first.get();
  const auto other = second.get();
  // Either call may win the race, so the test only requires that exactly one succeeds, then picks
  // the loser's error.
  ASSERT_NE(one.has_value(), other.has_value());
  EXPECT_EQ((one ? other : one).error(), kInstallerAlreadyStarted);

  // A later one is refused before it asks the server for anything.
  const auto requests = server.journal().size();
  const auto later = update_install(settings, host, "release", std::nullopt);
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error(), "The update installer has already started; the app will close and open again.");
  EXPECT_EQ(server.journal().size(), requests);

  ASSERT_TRUE(host->wait_for_exit_request(std::chrono::seconds(10)));
  EXPECT_EQ(host->exit_codes(), std::vector<int>{0});
  EXPECT_EQ(wait_for_installer_journal(2).size(), 2u);  // one installer, one relaunch
}

// The size one byte short is exceeded while the data is still arriving, whereas one byte more can
// be noticed only when the body has ended. Both give the same form of message, and neither the
// installer nor its partial file may remain.
TEST_F(UpdateInstall, AnInstallerThatFailsVerificationIsDeletedAndNeverStarted) {
  const std::string installer = read_file(testing::source_dir() / "standins/installer/installer.js");
  struct Case {
    const char* name;
    std::function<void(ordered_json&)> change;
    std::string message;
  };
  const Case cases[] = {
      {"one byte short in the manifest",
       [&](ordered_json& m) { m["artifacts"]["linux"]["size"] = installer.size() - 1; },
       "The downloaded installer is " + std::to_string(installer.size()) + " bytes; the signed manifest says " +
           std::to_string(installer.size() - 1)},
      {"one byte more in the manifest",
       [&](ordered_json& m) { m["artifacts"]["linux"]["size"] = installer.size() + 1; },
       "The downloaded installer is " + std::to_string(installer.size()) + " bytes; the signed manifest says " +
           std::to_string(installer.size() + 1)},
      {"wrong digest", [](ordered_json& m) { m["artifacts"]["linux"]["sha256"] = std::string(64, 'e'); },
       "The downloaded installer does not match its signed checksum; it was not run"},
  };
  for (const auto& c : cases) {
    // All cases use the same host. A refused attempt must not count as a started installer, or the
    // next case would get the already-started error in place of its own.
    offer("setup.run", c.change);
    const auto reply = update_install(settings, host, "release", std::nullopt);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error(), c.message) << c.name;
    EXPECT_FALSE(std::filesystem::exists(home.download_folder() / "setup.run")) << c.name;
    EXPECT_FALSE(std::filesystem::exists(home.download_folder() / "setup.part")) << c.name;
  }
  // That nothing was started can only be shown by giving a wrongly started installer time to write
  // its journal and the host time to receive an exit request.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // past the exit delay
  EXPECT_FALSE(std::filesystem::exists(installer_journal));
  EXPECT_TRUE(host->exit_codes().empty());
}

TEST_F(UpdateInstall, RefusesBeforeDownloadingWhenThereIsNothingToInstall) {
  struct Case {
    const char* name;
    std::function<void(ordered_json&)> change;
    std::optional<std::string> channel;
    std::string message;
  };
  // The running version is 0.4.10, so 0.4.9 is older, though it would sort higher as text; a
  // leading v is ignored in the comparison. Channel names are matched by exact case, which is why
  // "Beta" is refused.
  const Case cases[] = {
      {"ahead", [](ordered_json& m) { m["version"] = "0.4.9"; }, std::nullopt,
       "This install is already up to date for the selected channel"},
      {"up to date", [](ordered_json& m) { m["version"] = "v0.4.10"; }, "release",
       "This install is already up to date for the selected channel"},
      {"no installer for linux", [](ordered_json& m) { m["artifacts"].erase("linux"); }, std::nullopt,
       "No installer is published for this platform (linux) yet; download it from the website."},
      {"bad channel", {}, "Beta", "The update channel must be release or beta"},
  };
  for (const auto& c : cases) {
    offer("setup.run", c.change);
    const auto reply = update_install(settings, host, c.channel, std::nullopt);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error(), c.message) << c.name;
  }
  // Checked once after the loop, which covers all the cases: none may have asked for an installer
  // or created the folder for it.
  EXPECT_FALSE(download_requested());
  EXPECT_FALSE(std::filesystem::exists(home.download_folder()));
}

TEST_F(UpdateInstall, SignInAndProgramFailures) {
  // A token is supplied here, and a 403 still gives the sign-in message.
  offer("setup.run", {}, {{"status", 403}});
  EXPECT_EQ(update_install(settings, host, std::nullopt, "any token").error(),
            "The download server needs you to sign in");

  offer("setup.run");
  // A host built without a program path reports an error when asked for it. The installer must
  // then not run, since there would be nothing to start again afterwards.
  auto no_program = std::make_shared<testing::TestHost>(home.app_data_folder());
  EXPECT_EQ(update_install(settings, no_program, std::nullopt, std::nullopt).error(),
            "Could not find this app's program: no program");
  EXPECT_FALSE(std::filesystem::exists(installer_journal));
}

}  // namespace
}  // namespace corvane
