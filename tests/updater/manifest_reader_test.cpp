/*
 * Feeds hand-written envelopes and edited copies of good_manifest to the strict readers and checks
 * which ones come back as a value. An envelope is only a wrapper whose payload string holds the
 * manifest text, so read_envelope and read_update_manifest are tested apart, each with accepted
 * texts and refused ones. Refusals start from text that would otherwise pass, so the one edit is
 * what causes the failure. The last test leaves JSON behind and checks the form of single artifact
 * entries with is_trustworthy_artifact.
 */
#include "support.hpp"
#include "updater/manifest.hpp"
#include "updater/strict_json.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ReadEnvelope, TakesTheThreeKeysWithTheirTypes) {
  const auto envelope = read_envelope(
      " {\"payload\": \"{\\\"a\\\":\\\"\\u00e9\\\\n\\\"}\", \"signature\": \"c2ln\","
      " \"keyId\": null, \"other\": [1, 1]} \n");
  ASSERT_TRUE(envelope);
  EXPECT_EQ(envelope->payload, "{\"a\":\"\xC3\xA9\\n\"}");  // unescaped text
  EXPECT_EQ(envelope->signature, "c2ln");
  EXPECT_FALSE(envelope->keyId);
  EXPECT_EQ(read_envelope("{\"payload\": \"p\", \"signature\": \"s\", \"keyId\": \"k\"}")->keyId, "k");
}

TEST(ReadEnvelope, RefusesWhatIsNotExactlyAnEnvelope) {
  // A usual JSON parse would let several of these through: nlohmann::json::parse keeps the last of
  // two equal keys and skips a leading byte order mark. The others lack a required key, have a
  // wrong type or root, carry text after the object, or hold half of a surrogate pair, which has
  // no UTF-8 form.
  for (const char* text : {
           "{\"payload\": \"p\"}",
           "{\"signature\": \"s\"}",
           "{\"payload\": \"p\", \"signature\": \"s\", \"payload\": \"q\"}",
           "{\"payload\": \"p\", \"signature\": \"s\", \"keyId\": \"a\", \"keyId\": \"b\"}",
           "{\"payload\": {}, \"signature\": \"s\"}",
           "{\"payload\": \"p\", \"signature\": null}",
           "{\"payload\": \"p\", \"signature\": \"s\", \"keyId\": 3}",
           "{\"payload\": \"p\", \"signature\": \"s\"} {}",
           "{\"payload\": \"p\", \"signature\": \"s\"} //",
           "\xEF\xBB\xBF{\"payload\": \"p\", \"signature\": \"s\"}",
           "[{\"payload\": \"p\", \"signature\": \"s\"}]",
           "{\"payload\": \"\\ud800\", \"signature\": \"s\"}",
           "",
       }) {
    EXPECT_FALSE(read_envelope(text)) << text;
  }
}

// `levels` arrays nested inside one another, "[[...]]".
std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(StrictReaders, NestingIsReadUpTo64LevelsAndNoDeeper) {
  // The root object is the first level; an ignored key fills the rest.
  const auto envelope_nesting = [](std::size_t levels) {
    // For levels = 64 the root object counts as one and the ignored key holds 63 nested arrays, so
    // depth counts even in values the reader throws away.
    return "{\"payload\": \"p\", \"signature\": \"s\", \"x\": " + nested_arrays(levels - 1) + "}";
  };
  EXPECT_TRUE(read_envelope(envelope_nesting(kStrictJsonMaxDepth)));
  EXPECT_FALSE(read_envelope(envelope_nesting(kStrictJsonMaxDepth + 1)));

  // dump() without an indent ends in the root's closing brace, so cutting one character reopens
  // the object for a further key, and manifest_nesting puts the brace back.
  auto manifest = testing::good_manifest().dump();
  manifest.pop_back();  // the closing brace
  const auto manifest_nesting = [&](std::size_t levels) {
    return manifest + ", \"future\": " + nested_arrays(levels - 1) + "}";
  };
  EXPECT_TRUE(read_update_manifest(manifest_nesting(kStrictJsonMaxDepth)));
  EXPECT_FALSE(read_update_manifest(manifest_nesting(kStrictJsonMaxDepth + 1)));
}

// Each call edits a fresh good_manifest, so no change leaks into the next case.
std::string manifest_text(const std::function<void(nlohmann::ordered_json&)>& change) {
  auto manifest = testing::good_manifest();
  change(manifest);
  return manifest.dump();
}

TEST(ReadUpdateManifest, ReadsFieldsAndDefaults) {
  const auto full = read_update_manifest(manifest_text([](auto& m) {
    m["minSupported"] = "0.1.0";
    m["isCritical"] = true;
    m["future"] = {{"nested", {{"k", 1}, {"k", 2}}}};
    // The linux entry from good_manifest stays, which makes two artifacts, and the unknown key x
    // inside an entry does not spoil it.
    m["artifacts"]["windows"] = {{"file", "S.exe"}, {"sha256", std::string(64, 'F')}, {"size", 9}, {"x", 0}};
  }));
  ASSERT_TRUE(full);
  EXPECT_EQ(full->schemaVersion, 1u);
  EXPECT_EQ(full->sequence, 5u);
  EXPECT_EQ(full->minSupported, "0.1.0");
  EXPECT_EQ(full->releaseNotes, "Fixes");
  EXPECT_TRUE(full->isCritical);
  ASSERT_EQ(full->artifacts.size(), 2u);
  EXPECT_EQ(full->artifacts.at("windows").size, 9u);

  // These five keys are all the reader requires. Sequence 0 is accepted, and the optional fields
  // become empty, false or an empty map.
  const auto minimal = read_update_manifest(
      "{\"schemaVersion\": 1, \"sequence\": 0, \"app\": \"a\", \"channel\": \"c\", \"version\": \"v\"}");
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->minSupported);
  EXPECT_FALSE(minimal->releaseNotes);
  EXPECT_FALSE(minimal->isCritical);
  EXPECT_TRUE(minimal->artifacts.empty());

  // A platform given twice keeps the later entry.
  const auto twice = read_update_manifest(
      "{\"schemaVersion\": 1, \"sequence\": 1, \"app\": \"a\", \"channel\": \"c\", \"version\": \"v\","
      " \"artifacts\": {\"linux\": {\"file\": \"old\", \"sha256\": \"x\", \"size\": 1},"
      " \"linux\": {\"file\": \"new\", \"sha256\": \"y\", \"size\": 2}}}");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->artifacts.at("linux").file, "new");
}

TEST(ReadUpdateManifest, RefusesWrongTypesMissingKeysRepeatsAndTrailingText) {
  using Change = std::function<void(nlohmann::ordered_json&)>;
  // Each case makes a single edit. 4294967296 is 2^32, one more than 32 bits hold, and would turn
  // into 0 if it were simply narrowed; 1.0 is written with its fraction and so is no integer. Null
  // is refused for isCritical and artifacts, although good_manifest itself has a null minSupported
  // that is accepted.
  const std::pair<const char*, Change> cases[] = {
      {"no schemaVersion", [](auto& m) { m.erase("schemaVersion"); }},
      {"schemaVersion above 32 bits", [](auto& m) { m["schemaVersion"] = 4294967296ull; }},
      {"schemaVersion negative", [](auto& m) { m["schemaVersion"] = -1; }},
      {"schemaVersion 1.0", [](auto& m) { m["schemaVersion"] = 1.0; }},
      {"no sequence", [](auto& m) { m.erase("sequence"); }},
      {"sequence text", [](auto& m) { m["sequence"] = "5"; }},
      {"no app", [](auto& m) { m.erase("app"); }},
      {"channel null", [](auto& m) { m["channel"] = nullptr; }},
      {"version number", [](auto& m) { m["version"] = 1; }},
      {"minSupported number", [](auto& m) { m["minSupported"] = 1; }},
      {"releaseNotes list", [](auto& m) { m["releaseNotes"] = {"a"}; }},
      {"isCritical null", [](auto& m) { m["isCritical"] = nullptr; }},
      {"isCritical text", [](auto& m) { m["isCritical"] = "true"; }},
      {"artifacts null", [](auto& m) { m["artifacts"] = nullptr; }},
      {"artifacts list", [](auto& m) { m["artifacts"] = nlohmann::ordered_json::array(); }},
      {"artifact not object", [](auto& m) { m["artifacts"]["linux"] = "setup"; }},
      {"artifact without size", [](auto& m) { m["artifacts"]["linux"].erase("size"); }},
      {"artifact size negative", [](auto& m) { m["artifacts"]["linux"]["size"] = -1; }},
      {"artifact file number", [](auto& m) { m["artifacts"]["linux"]["file"] = 1; }},
  };
  for (const auto& [name, change] : cases) EXPECT_FALSE(read_update_manifest(manifest_text(change))) << name;

  const std::string good = testing::good_manifest().dump();
  // The unedited manifest has to pass, or the refusals above would prove nothing.
  EXPECT_TRUE(read_update_manifest(good));
  EXPECT_FALSE(read_update_manifest(good + " 1"));
  EXPECT_FALSE(read_update_manifest("\xEF\xBB\xBF" + good));
  // substr(1) drops the opening brace, so the joined text holds sequence twice in one object.
  EXPECT_FALSE(read_update_manifest("{\"sequence\": 1," + good.substr(1)));
  // Keys repeated within one artifact entry are refused, unlike a repeated platform name, where
  // the later entry wins.
  EXPECT_FALSE(read_update_manifest(
      "{\"schemaVersion\": 1, \"sequence\": 1, \"app\": \"a\", \"channel\": \"c\", \"version\": \"v\","
      " \"artifacts\": {\"linux\": {\"file\": \"a\", \"file\": \"b\", \"sha256\": \"y\", \"size\": 2}}}"));
}

TEST(ArtifactRules, FileNameDigestAndSize) {
  const std::string digest(64, 'a');
  struct Case {
    Artifact artifact;
    bool trusted;
  };
  // Only the exact names "." and ".." are refused, so "..setup" passes. The name with a NUL needs
  // its explicit length 3, since a plain literal would end at "a". C2 85 is the control character
  // U+0085 in UTF-8 and fails, while C3 A9 is a letter and passes, so bytes above 7F are not
  // refused as such. The digest must be 64 hex digits of either case, and the size at least 1.
  const Case cases[] = {
      {{"Setup 1.2.exe", digest, 1}, true},
      {{"setup.run", "0123456789ABCDEFabcdef0123456789ABCDEFabcdef0123456789abcdef0123", 1}, true},
      {{"..setup", digest, 1}, true},
      {{"", digest, 1}, false},
      {{".", digest, 1}, false},
      {{"..", digest, 1}, false},
      {{"a/b", digest, 1}, false},
      {{"a\\b", digest, 1}, false},
      {{std::string("a\0b", 3), digest, 1}, false},
      {{"a\nb", digest, 1}, false},
      {{"a\x7f", digest, 1}, false},
      {{"a\xC2\x85", digest, 1}, false},
      {{"caf\xC3\xA9.run", digest, 1}, true},
      {{"setup", digest, 0}, false},
      {{"setup", std::string(63, 'a'), 1}, false},
      {{"setup", std::string(65, 'a'), 1}, false},
      {{"setup", std::string(63, 'a') + "g", 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_trustworthy_artifact(c.artifact), c.trusted) << c.artifact.file;
}

}  // namespace
}  // namespace corvane
