/*
 * Checks how an installed tree is compared with its bundle manifest, from reading the list to the
 * text shown for damaged files. The fixture writes a manifest into a temporary folder and runs
 * verify_bundle_manifest, whose outcome is either the damaged files or an error text. A manifest
 * that cannot be read at all passes, while one that is read but makes no sense is an error.
 * Further tests call the worker function, the worker count and the damage text directly.
 */
#include "setup/bundle_manifest.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "pe_fixture.hpp"
#include "setup/authenticode.hpp"
#include "setup/bundle_manifest_reader.hpp"
#include "setup/damaged_files.hpp"
#include "platform/crypto.hpp"
#include "test_support.hpp"

namespace corvane {
namespace {

using testing_support::TempFolder;
using testing_support::write_file;

std::string hex_sha256(std::string_view bytes) { return to_lower_hex(sha256(bytes)); }

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Size and hash come from the given content, so an entry matches a file holding that content;
// tests make a mismatch by writing something else to disk or by changing a field afterwards.
nlohmann::json entry(const std::string& path, const std::string& content) {
  return {{"path", path}, {"size", content.size()}, {"sha256", hex_sha256(content)}};
}

struct BundleManifestTest : ::testing::Test {
  TempFolder folder;
  std::filesystem::path dist = folder / "dist-bundle";
  std::vector<std::uint8_t> marked;
  InstallCheckDone done = [this](std::uint8_t bit) { marked.push_back(bit); };

  void write_manifest(const nlohmann::json& files) {
    write_file(dist / "bundle-manifest.json", nlohmann::json{{"version", 1}, {"files", files}}.dump());
  }
  // Both helpers below go through here, so each check in this fixture also proves that the
  // progress bit is reported exactly once, whether the outcome is a list or an error.
  BundleCheckResult verify() {
    marked.clear();
    auto result = verify_bundle_manifest(dist, done);
    EXPECT_EQ(marked, std::vector<std::uint8_t>{kInstalledFilesCheckBit}) << "marked once, on every path";
    return result;
  }
  DamagedFiles damaged() {
    auto result = verify();
    // The streamed text is evaluated only when the expectation fails, which is when the outcome
    // holds a string; otherwise std::get would throw.
    EXPECT_TRUE(std::holds_alternative<DamagedFiles>(result.outcome)) << std::get<std::string>(result.outcome);
    // After a wrong outcome an empty result is returned, so the test goes on and reports its other
    // mismatches instead of ending in an exception.
    return std::holds_alternative<DamagedFiles>(result.outcome) ? std::get<DamagedFiles>(result.outcome)
                                                                : DamagedFiles{};
  }
  std::string error() {
    auto result = verify();
    EXPECT_TRUE(std::holds_alternative<std::string>(result.outcome));
    return std::holds_alternative<std::string>(result.outcome) ? std::get<std::string>(result.outcome) : "";
  }
};

TEST_F(BundleManifestTest, PassesWhenThereIsNothingToCheck) {
  EXPECT_TRUE(damaged().missing.empty()) << "no manifest at all";
  // The byte 0xFF occurs nowhere in valid UTF-8. Such a file counts as unreadable and passes,
  // unlike broken JSON in valid text, which is an error.
  write_file(dist / "bundle-manifest.json", "{\"files\":[\"\xFF\"]}");
  EXPECT_TRUE(damaged().modified.empty()) << "a manifest that is not UTF-8 cannot be read";
  write_manifest(nlohmann::json::array());
  const auto empty = damaged();
  EXPECT_TRUE(empty.missing.empty() && empty.modified.empty());
}

TEST_F(BundleManifestTest, FindsMissingAndModifiedFilesInManifestOrder) {
  const auto pe = testing_support::make_unsigned_pe(testing_support::PeKind::Pe32Plus);
  const auto signed_pe = testing_support::sign_pe(pe, testing_support::PeKind::Pe32Plus);
  // Taken from the unsigned image; it must still match the signed file on disk.
  const std::string signed_digest = to_lower_hex(*authenticode_digest(pe));
  write_file(dist / "runtime/node", "node binary");
  write_file(dist / "same-size.cjs", "content B");
  write_file(dist / "longer.cjs", "content and more");
  write_file(dist / "upper.cjs", "upper");
  // The disk holds the signed bytes while the entries describe the unsigned ones, so size and
  // SHA-256 both differ and only the Authenticode digest can make the file pass.
  write_file(dist / "engine", as_text(signed_pe));
  write_file(dist / "engine-bad", as_text(signed_pe));
  write_file(dist / "sub/back slash.txt", "win");
  std::filesystem::create_directories(dist / "a-folder");
  // The content matches and only the letter case of the hash differs. The file is expected among
  // the modified ones, so hashes are compared as exact lower-case text.
  auto upper = entry("upper.cjs", "upper");
  std::string upper_hex = upper["sha256"];
  for (auto& c : upper_hex) c = static_cast<char>(std::toupper(c));
  upper["sha256"] = upper_hex;
  // Recorded before signing, with the digest that signing keeps.
  auto engine = entry("engine", as_text(pe));
  engine["authenticodeSha256"] = signed_digest;
  auto engine_bad = entry("engine-bad", as_text(pe));
  engine_bad["authenticodeSha256"] = std::string(64, '0');
  auto upper_signed = entry("engine", as_text(pe));
  // No file hashes to "X", so this second entry for the same file passes through its Authenticode
  // digest alone.
  upper_signed["sha256"] = "X";
  upper_signed["authenticodeSha256"] = signed_digest;
  auto not_string_authenticode = entry("same-size.cjs", "content A");
  // A number in this optional field does not make the manifest malformed. The entry is judged by
  // its hash and, with "content A" recorded over "content B", ends up modified.
  not_string_authenticode["authenticodeSha256"] = 5;

  // The entries are JSON objects, so the braces build an array. Its order matters, since both
  // result lists are expected to follow it. The entry with a backslash must find sub/back
  // slash.txt, and a folder under a listed path is modified, not missing.
  write_manifest({
      entry("runtime/node", "node binary"),
      entry("gone-1.cjs", "x"),
      entry("same-size.cjs", "content A"),
      entry("longer.cjs", "content"),
      upper,
      engine,
      engine_bad,
      upper_signed,
      not_string_authenticode,
      entry("sub\\back slash.txt", "win"),
      entry("a-folder", ""),
      entry("gone-2/x", ""),
  });
  const auto found = damaged();
  // A file whose parent folder does not exist is missing as well, as gone-2/x shows.
  EXPECT_EQ(found.missing, (std::vector<std::string>{"gone-1.cjs", "gone-2/x"}));
  // Results are kept per entry and not per path, so same-size.cjs appears twice, once at each of
  // its places in the manifest.
  EXPECT_EQ(found.modified, (std::vector<std::string>{"same-size.cjs", "longer.cjs", "upper.cjs", "engine-bad",
                                                      "same-size.cjs", "a-folder"}));
}

TEST_F(BundleManifestTest, ManyEntriesAreEachExaminedOnce) {
  nlohmann::json files = nlohmann::json::array();
  std::vector<std::string> missing, modified;
  for (int i = 0; i < 300; ++i) {
    const std::string name = "files/" + std::to_string(i) + ".bin";
    // Lengths vary from empty upwards, so workers finish out of step and a result list in
    // completion order would show. For i = 10 the content is 370 times "k"; 10 is a multiple of 5,
    // so the disk gets an extra "!" and the file is modified.
    const std::string content(static_cast<size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26));
    files.push_back(entry(name, content));
    // Tested before the rule for 5, so a multiple of both, such as 35, is never written and counts
    // as missing only.
    if (i % 7 == 0) {
      missing.push_back(name);
      continue;
    }
    write_file(dist / name, i % 5 == 0 ? content + "!" : content);
    if (i % 5 == 0) modified.push_back(name);
  }
  write_manifest(files);
  const auto found = damaged();
  EXPECT_EQ(found.missing, missing);
  EXPECT_EQ(found.modified, modified);
}

TEST_F(BundleManifestTest, WorkersShareOneCounter) {
  // The entries are identical and none exists on disk, so only the index in a result tells them
  // apart.
  std::vector<BundleManifestEntry> entries(200, BundleManifestEntry{"absent", 0, "", std::nullopt});
  std::atomic<std::size_t> next{0};
  std::vector<std::vector<std::pair<std::size_t, BundleFileFailure>>> found(4);
  {
    // Leaving this scope joins the threads, so the lists are complete before they are read below.
    std::vector<std::jthread> workers;
    // Each worker assigns to its own list, and the outer vector does not grow meanwhile, so the
    // counter is the only thing they change in common.
    for (auto& list : found) workers.emplace_back([&] { list = verify_bundle_files_worker(next, entries, dist); });
  }
  // A multiset keeps duplicates. 200 indices in total and 200 distinct ones together mean that no
  // entry was skipped or taken twice.
  std::multiset<std::size_t> indices;
  for (const auto& list : found) {
    for (const auto& [index, kind] : list) {
      indices.insert(index);
      EXPECT_EQ(kind, BundleFileFailure::Missing);
    }
  }
  EXPECT_EQ(indices.size(), 200u);
  EXPECT_EQ(std::set<std::size_t>(indices.begin(), indices.end()).size(), 200u) << "no entry twice";
}

TEST_F(BundleManifestTest, UnusableManifestsFailWithTheirTexts) {
  const std::string malformed = "The bundle manifest has a malformed entry. Reinstall Corvane.";
  const std::string no_list = "The bundle manifest has no file list. Reinstall Corvane.";
  write_file(dist / "present", "x");
  // The named file exists, so a wrong verdict here comes from the entry's form. A size must be a
  // non-negative integer: 12.0 is refused although its value is whole. In the last case one bad
  // element spoils the manifest even though the entry before it is well formed.
  const struct {
    std::string manifest;
    std::string error;
  } cases[] = {
      {R"([])", no_list},
      {R"({"files":{}})", no_list},
      {R"({"entries":[]})", no_list},
      {R"({"files":[{"path":"present","size":12.0,"sha256":"a"}]})", malformed},
      {R"({"files":[{"path":"present","size":"12","sha256":"a"}]})", malformed},
      {R"({"files":[{"path":"present","size":-1,"sha256":"a"}]})", malformed},
      {R"({"files":[{"path":"present","size":1}]})", malformed},
      {R"({"files":[{"path":7,"size":1,"sha256":"a"}]})", malformed},
      {R"({"files":[{"path":"present","size":1,"sha256":null}]})", malformed},
      {R"({"files":[{"path":"present","size":1,"sha256":"a"},"present"]})", malformed},
  };
  for (const auto& c : cases) {
    write_file(dist / "bundle-manifest.json", c.manifest);
    EXPECT_EQ(error(), c.error) << c.manifest;
  }
  const struct {
    std::string manifest;
    std::string where;
  } unreadable[] = {
      {"{\"files\": [", "line 1, column 12"},
      {"{\n  \"files\": [1,]\n}", "line 2, column 15"},
      {"\xEF\xBB\xBF{\"files\":[]}", "line 1, column 1"},
  };
  for (const auto& c : unreadable) {
    write_file(dist / "bundle-manifest.json", c.manifest);
    const auto text = error();
    EXPECT_TRUE(text.starts_with("The bundle manifest is unreadable (")) << text;
    EXPECT_TRUE(text.ends_with("). Reinstall Corvane.")) << text;
    EXPECT_NE(text.find(c.where), std::string::npos) << text;
    // The JSON library puts its own exception name in front of its messages; the user must not see
    // that part.
    EXPECT_EQ(text.find("json.exception"), std::string::npos) << text;
  }
}

// The parser reports a number past the largest double as its own kind of error, which the
// reader once let escape: a damaged manifest then ended the program at start-up.
TEST_F(BundleManifestTest, ANumberTooLargeForAnyTypeIsAnUnreadableManifest) {
  // Both magnitudes exceed the largest double, about 1.8e308. They go into the JSON without
  // quotes, so they are parsed as numbers and not as strings.
  for (const std::string size : {"9625E384", "-1e400"}) {
    write_file(dist / "bundle-manifest.json", R"({"files":[{"path":"present","size":)" + size + R"(,"sha256":"a"}]})");
    EXPECT_EQ(error(),
              "The bundle manifest is unreadable (number overflow parsing '" + size + "'). Reinstall Corvane.");
  }
}

TEST_F(BundleManifestTest, PathsThatLeaveTheTreeOrNameNoRegularFileAreModified) {
  // Every hostile entry describes real, matching content, so only the path can make it fail.
  const std::string content = "genuine";
  write_file(folder / "outside.txt", content);
  write_file(dist / "sub/inside.txt", content);
  write_file(dist / "real-folder/inside.txt", content);
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo((dist / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", dist / "zero");
  std::filesystem::create_symlink(dist / "sub/inside.txt", dist / "link-to-inside");
  std::filesystem::create_symlink(dist / "real-folder", dist / "linked-folder");
  std::filesystem::create_symlink(dist / "absent-target", dist / "dangling");
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (dist / "socket").string();
  // A Unix socket address has a small fixed path buffer. The length must stay below its size to
  // leave room for the terminating zero that the copy below includes.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  // Binding alone creates the socket file; nothing has to listen on it.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // Backslashes count as separators, so the second path becomes absolute and the fifth climbs out
  // of the tree. "../absent.txt" is modified and not missing, which shows that leaving the tree
  // decides before existence does. Links are refused even when they lead to a matching file
  // inside, both as the file and as a folder on the way, whereas a dangling one counts as missing.
  // The last two show that "./", doubled slashes and backslashes are harmless within the tree.
  const struct {
    std::string path;
    std::optional<BundleFileFailure> failure;  // none: the file matches
  } cases[] = {
      {(folder / "outside.txt").string(), BundleFileFailure::Modified},
      {"\\" + (folder / "outside.txt").relative_path().string(), BundleFileFailure::Modified},
      {"../outside.txt", BundleFileFailure::Modified},
      {"sub/../../outside.txt", BundleFileFailure::Modified},
      {"sub\\..\\..\\outside.txt", BundleFileFailure::Modified},
      {"../absent.txt", BundleFileFailure::Modified},
      {"", BundleFileFailure::Modified},
      {"fifo", BundleFileFailure::Modified},
      {"zero", BundleFileFailure::Modified},
      {"socket", BundleFileFailure::Modified},
      {"link-to-inside", BundleFileFailure::Modified},
      {"linked-folder/inside.txt", BundleFileFailure::Modified},
      {"dangling", BundleFileFailure::Missing},
      {"./sub//inside.txt", std::nullopt},
      {"real-folder\\inside.txt", std::nullopt},
  };
  nlohmann::json files = nlohmann::json::array();
  DamagedFiles expected;
  for (const auto& c : cases) {
    files.push_back(entry(c.path, content));
    // The expected lists are built in case order, because the results must come back in manifest
    // order.
    if (c.failure == BundleFileFailure::Missing) expected.missing.push_back(c.path);
    if (c.failure == BundleFileFailure::Modified) expected.modified.push_back(c.path);
  }
  write_manifest(files);
  // A worker blocked on the FIFO or reading /dev/zero would never come back from here.
  const auto found = damaged();
  ::close(listener);
  EXPECT_EQ(found.missing, expected.missing);
  EXPECT_EQ(found.modified, expected.modified);
}

TEST_F(BundleManifestTest, AManifestThatIsNoRegularFileCannotBeReadAndPasses) {
  for (const std::string kind : {"fifo", "device"}) {
    SCOPED_TRACE(kind);
    std::filesystem::create_directories(dist);
    const auto manifest = dist / "bundle-manifest.json";
    // The second round finds the FIFO of the first at this path, and creating the link would fail
    // over it.
    std::filesystem::remove(manifest);
    if (kind == "fifo") {
      ASSERT_EQ(::mkfifo(manifest.c_str(), 0600), 0);
    } else {
      // The device never reaches an end of file, so a reader that followed the link would not
      // finish.
      std::filesystem::create_symlink("/dev/zero", manifest);
    }
    // Treated like a manifest that is not there: no error text and no damaged files.
    const auto found = damaged();
    EXPECT_TRUE(found.missing.empty() && found.modified.empty());
  }
}

TEST(BundleWorkerCount, IsBoundedByTwelveEntriesAndProcessors) {
  // The rows fit one rule: twice the processors, held between 4 and 12, but no more workers than
  // entries and at least one. With 1 processor, 2 is raised to 4; with 64, 128 is cut to 12. A
  // processor count of 0, which the standard library gives when it cannot tell, works like 4 and
  // yields 8.
  const struct {
    std::size_t entries;
    unsigned processors;
    unsigned workers;
  } cases[] = {
      {1000, 64, 12}, {1000, 4, 8}, {1000, 1, 4}, {1000, 0, 8}, {3, 16, 3}, {0, 16, 1}, {1000, 6, 12}, {5, 0, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bundle_worker_count(c.entries, c.processors), c.workers) << c.entries << " entries, " << c.processors;
  }
}

// The limit applies to the paths shown, while the number in brackets is the full count. A group
// without files is left out, and exactly eight paths get no "and 0 more".
TEST(DescribeDamagedFiles, GroupsShowEightPathsAndCountTheRest) {
  const std::vector<std::string> nine = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  const std::string head = "Corvane's installed files are damaged:\n";
  const std::string tail = "\n\nReinstall Corvane over the existing install to restore them; your data is kept.";
  EXPECT_EQ(describe_damaged_files(nine, {}), head + "Missing (9): a, b, c, d, e, f, g, h and 1 more" + tail);
  EXPECT_EQ(describe_damaged_files({}, {"x.cjs"}), head + "Modified or corrupt (1): x.cjs" + tail);
  EXPECT_EQ(describe_damaged_files({"m"}, {"p", "q"}), head + "Missing (1): m\nModified or corrupt (2): p, q" + tail);
  EXPECT_EQ(describe_damaged_files({"1", "2", "3", "4", "5", "6", "7", "8"}, {}),
            head + "Missing (8): 1, 2, 3, 4, 5, 6, 7, 8" + tail);
}

}  // namespace
}  // namespace corvane
