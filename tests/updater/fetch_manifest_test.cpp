#include "support.hpp"
#include "platform/crypto.hpp"
#include "updater/fetch_manifest.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using nlohmann::ordered_json;
using testing::Ed25519Key;
using testing::good_manifest;
using testing::manifest_target;
using testing::read_file;
using testing::signed_envelope;
using testing::write_file;

class FetchManifest : public ::testing::Test {
 protected:
  // The declaration order matters: the server needs the folder, and the settings need the server
  // and the key. Destruction runs backwards, so the server goes before its folder.
  testing::IsolatedHome home;
  testing::TempDir server_dir;
  Ed25519Key key;
  testing::StandinUpdateServer server{server_dir.path()};
  UpdaterSettings settings = server.settings_trusting(key);

  std::filesystem::path state_file() const { return home.app_data_folder() / "update.json"; }
  void store_floor(std::uint64_t sequence, const std::string& channel = "release") {
    // Writes the state by hand with one channel only: store_floor(7) gives a lastSequence of 7 for
    // release and no entry for others.
    write_file(state_file(),
               "{\"channel\": null, \"lastSequence\": {\"" + channel + "\": " + std::to_string(sequence) + "}}");
  }
  Result<VerifiedManifest> fetch(const std::string& channel = "release") {
    return fetch_verified_manifest(settings, home.app_data_folder(), channel);
  }
  std::string signed_good(const ordered_json& manifest) { return signed_envelope(key, "test-key-01", manifest.dump()); }
};

TEST_F(FetchManifest, AcceptsASignedManifestAndAsksWithTheClientsOwnHeadersOnly) {
  store_floor(3, "beta");
  auto manifest = good_manifest(4, "0.5.0", "beta");
  server.serve_manifest(signed_good(manifest), "beta");
  // The extra slashes must not reach the request: the target checked below has a single one after
  // the host.
  settings.base_url += "//";
  const auto verified = fetch("beta");
  ASSERT_TRUE(verified) << verified.error();
  EXPECT_EQ(verified->manifest.sequence, 4u);
  EXPECT_EQ(verified->manifest.version, "0.5.0");
  EXPECT_EQ(verified->state_path, state_file());
  EXPECT_EQ(verified->state.lastSequence.at("beta"), 3u);
  EXPECT_EQ(read_file(state_file()), "{\"channel\": null, \"lastSequence\": {\"beta\": 3}}");  // nothing written

  const auto journal = server.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0]["method"], "GET");
  EXPECT_EQ(journal[0]["target"], "/update-manifest/quorvel/corvane?channel=beta");
  for (const auto& [name, value] : journal[0]["headers"].items())
    EXPECT_TRUE(name == "host" || name == "accept") << "header of our own: " << name;
}

TEST_F(FetchManifest, VerifiesTheUnescapedPayloadAndAnyTrustedKeyWithoutKeyId) {
  auto manifest = good_manifest();
  manifest["releaseNotes"] = "Caf\xC3\xA9 \"quoted\"\n\ttab \\ slash </script>";
  const std::string payload = manifest.dump(-1, ' ', /*ensure_ascii=*/true);  // \u00e9 and friends in the source
  ASSERT_NE(payload.find("\\u00e9"), std::string::npos);

  Ed25519Key other;
  // The other key goes first, so without a keyId the fetch has to get past it to the second one.
  settings.trusted_keys.insert(settings.trusted_keys.begin(), {"first", other.spki_base64()});
  for (const std::optional<std::string>& key_id :
       {std::optional<std::string>(), std::optional<std::string>("test-key-01")}) {
    // Sign over the unescaped text: the payload string value as the envelope carries it.
    ordered_json envelope;
    envelope["payload"] = payload;
    envelope["signature"] = base64_encode(key.sign(testing::kTestContext + payload));
    if (key_id) envelope["keyId"] = *key_id;
    server.serve_manifest(envelope.dump());
    const auto verified = fetch();
    ASSERT_TRUE(verified) << verified.error();
    EXPECT_EQ(verified->manifest.releaseNotes, "Caf\xC3\xA9 \"quoted\"\n\ttab \\ slash </script>");
  }
  ordered_json null_key_id;
  null_key_id["payload"] = payload;
  null_key_id["signature"] = base64_encode(key.sign(testing::kTestContext + payload));
  // A null keyId has to count like an absent one.
  null_key_id["keyId"] = nullptr;
  server.serve_manifest(null_key_id.dump());
  EXPECT_TRUE(fetch());
}

// Several cases carry more than one fault, and the expected message names the earliest check. The
// cases follow the order envelope, key id, signature encoding and length, signature, payload,
// schema, sequence, version, installers.
TEST_F(FetchManifest, RefusesInStepOrder) {
  Ed25519Key stranger;
  const std::string untrusted_payload = good_manifest().dump();
  // 64 signature bytes make 88 base64 characters that end in two pads. Dropping one pad leaves 87.
  // Replacing the last data character by B sets the lowest of its four unused bits, which a strict
  // decoder refuses.
  const std::string sig64 = base64_encode(key.sign(testing::kTestContext + untrusted_payload));
  auto signed_payload = [&](const ordered_json& manifest) { return signed_good(manifest); };
  auto envelope_of = [](const std::string& payload, const std::string& signature, const char* key_id) {
    ordered_json envelope;
    envelope["payload"] = payload;
    envelope["signature"] = signature;
    if (key_id) envelope["keyId"] = key_id;
    return envelope.dump();
  };
  // A payload with escapes whose signature covers the escaped source text.
  const std::string escaped_source =
      "{\"schemaVersion\":1,\"sequence\":5,\"app\":\"corvane\",\"channel\":\"release\","
      "\"version\":\"0.5.0\",\"releaseNotes\":\"caf\\u00e9\"}";
  const std::string escaped_envelope = "{\"payload\":" + ordered_json(escaped_source).dump() + ",\"signature\":\"" +
                                       base64_encode(
                                           key.sign(testing::kTestContext + ordered_json(escaped_source).dump())) +
                                       "\"}";
  auto manifest_with = [](const std::function<void(ordered_json&)>& change) {
    auto manifest = good_manifest();
    change(manifest);
    return manifest;
  };
  // Everything after the schema is wrong as well: sequence 1 lies below the floor of 7, the
  // version has no numbers, and the windows entry is unusable. The schema message must still win.
  const std::string bad_everything = signed_payload(manifest_with([](auto& m) {
    m["schemaVersion"] = 2;
    m["sequence"] = 1;
    m["version"] = "one";
    m["artifacts"]["windows"] = {{"file", ""}, {"sha256", "x"}, {"size", 0}};
  }));

  struct Case {
    const char* name;
    std::string body;
    std::optional<std::uint64_t> floor;
    std::string message;
  };
  const std::string sequence_text = "The update manifest (sequence ";
  // 65 bytes is valid base64 but one byte more than an Ed25519 signature has, so it is malformed
  // rather than invalid. 4294967297 is 2^32 + 1 and would become an acceptable 1 if cut to 32
  // bits.
  const Case cases[] = {
      {"not an envelope", "{\"payload\": \"x\"}", std::nullopt, "The update manifest is not in the expected format"},
      {"envelope with trailing text", signed_payload(good_manifest()) + "x", std::nullopt,
       "The update manifest is not in the expected format"},
      {"unknown key id, garbage signature", envelope_of(untrusted_payload, "%%%", "someone-else"), std::nullopt,
       "The update manifest was signed by an untrusted key \"someone-else\""},
      {"missing pad", envelope_of(untrusted_payload, sig64.substr(0, sig64.size() - 1), "test-key-01"), std::nullopt,
       "The update manifest signature is not valid base64"},
      {"non-zero trailing bits", envelope_of(untrusted_payload, sig64.substr(0, sig64.size() - 3) + "B==", nullptr),
       std::nullopt, "The update manifest signature is not valid base64"},
      {"65 bytes", envelope_of(untrusted_payload, base64_encode(std::vector<std::uint8_t>(65, 7)), nullptr),
       std::nullopt, "The update manifest signature is malformed"},
      {"forged", signed_envelope(stranger, "test-key-01", untrusted_payload), std::nullopt,
       "The update manifest signature is invalid"},
      {"over the escaped source", escaped_envelope, std::nullopt, "The update manifest signature is invalid"},
      {"another context", signed_envelope(key, std::nullopt, untrusted_payload, "corvane-update-manifest-signing-v2\n"),
       std::nullopt, "The update manifest signature is invalid"},
      {"payload unreadable", signed_envelope(key, std::nullopt, "{\"schemaVersion\": 1}"), std::nullopt,
       "The update manifest payload is not valid"},
      {"schema above 32 bits", signed_payload(manifest_with([](auto& m) { m["schemaVersion"] = 4294967297ull; })),
       std::nullopt, "The update manifest payload is not valid"},
      {"schema 2 before everything after it", bad_everything, 7,
       "This update manifest needs a newer version of the app"},
      {"one below the floor", signed_payload(manifest_with([](auto& m) {
         // 6 is below 7 and the version is unreadable too, so the answer shows that the sequence
         // is checked first.
         m["sequence"] = 6;
         m["version"] = "x";
       })),
       7, sequence_text + "6) is not newer than the one already accepted (7)"},
      {"floor of 0 refuses 0", signed_payload(manifest_with([](auto& m) { m["sequence"] = 0; })), 0,
       sequence_text + "0) is not newer than the one already accepted (0)"},
      {"unreadable version", signed_payload(manifest_with([](auto& m) { m["version"] = "1.2"; })), std::nullopt,
       "The update manifest has an unreadable version"},
      {"another platform's empty file", signed_payload(manifest_with([](auto& m) {
         // The digest and size are well formed, so the empty name alone is at fault. The linux
         // cases below are refused as well, which shows that the check is not limited to the
         // platform running the test.
         m["artifacts"]["windows"] = {{"file", ""}, {"sha256", std::string(64, 'b')}, {"size", 5}};
       })),
       std::nullopt, "The update manifest lists an installer it cannot trust"},
      {"a file of .", signed_payload(manifest_with([](auto& m) { m["artifacts"]["linux"]["file"] = "."; })),
       std::nullopt, "The update manifest lists an installer it cannot trust"},
      {"a digest with a g",
       signed_payload(manifest_with([](auto& m) { m["artifacts"]["linux"]["sha256"] = std::string(63, 'a') + "g"; })),
       std::nullopt, "The update manifest lists an installer it cannot trust"},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // Each case starts without a state file, so a floor left by the one before cannot decide the
    // result.
    std::filesystem::remove(state_file(), ignored);
    if (c.floor) store_floor(*c.floor);
    const std::string before = c.floor ? read_file(state_file()) : "";
    server.serve_manifest(c.body);
    const auto verified = fetch();
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.message) << c.name;
    if (c.floor) {
      EXPECT_EQ(read_file(state_file()), before) << c.name;
    }
  }
}

TEST_F(FetchManifest, FloorLetsTheLastAcceptedSequencePassAgain) {
  struct Case {
    std::optional<std::uint64_t> floor;
    std::uint64_t sequence;
  };
  // An equal sequence passes, 7 after 7 and 1 after 1, so the manifest accepted last can be
  // fetched again. With no floor even 0 passes, whereas a stored floor of 0 refuses 0 in the test
  // above.
  for (const auto& c : {Case{7, 7}, Case{7, 8}, Case{std::nullopt, 0}, Case{1, 0 + 1}}) {
    std::error_code ignored;
    std::filesystem::remove(state_file(), ignored);
    if (c.floor) store_floor(*c.floor);
    server.serve_manifest(signed_good(good_manifest(c.sequence)));
    const auto verified = fetch();
    EXPECT_TRUE(verified) << c.sequence << ": " << (verified ? "" : verified.error());
  }
  // The floor is per channel: a beta entry does not hold back release.
  store_floor(50, "beta");
  server.serve_manifest(signed_good(good_manifest(2)));
  EXPECT_TRUE(fetch());
}

TEST_F(FetchManifest, TrustedKeysThatAreNotUsableNeverVerify) {
  const std::string body = signed_envelope(key, std::nullopt, good_manifest().dump());
  server.serve_manifest(body);
  const std::string good_key = key.spki_base64();
  // Three ways to be unusable: no base64, 43 bytes where an Ed25519 public key in SPKI form takes
  // 44, and the full 44 with the last two bytes of the key replaced by zeros. The 56 kept
  // characters are 42 bytes, and AAA= adds the two.
  for (const std::string& broken :
       {std::string("not base64"), base64_encode(std::vector<std::uint8_t>(43, 1)), good_key.substr(0, 56) + "AAA="}) {
    settings.trusted_keys = {{"test-key-01", broken}};
    const auto verified = fetch();
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), "The update manifest signature is invalid");
  }
}

TEST_F(FetchManifest, ServerAnswersAndTransportFailures) {
  struct Case {
    const char* name;
    ordered_json answer;
    std::string message;  // a prefix when it ends with ": "
  };
  const std::string reach = "Could not reach the update server: ";
  const std::string read = "Could not read the update manifest: ";
  // The body that is not UTF-8 is given in base64, because a JSON script cannot carry such bytes
  // in a string.
  const Case cases[] = {
      {"404", {{"status", 404}, {"body", "{}"}}, "No update has been published for this channel yet"},
      {"500", {{"status", 500}, {"body", "boom"}}, "The update server answered HTTP 500"},
      {"403", {{"status", 403}}, "The update server answered HTTP 403"},
      {"cut off", {{"body", std::string(5000, ' ')}, {"cutAfter", 1000}}, read},
      {"not UTF-8", {{"bodyBase64", "eyJwYXlsb2FkIjoi/yJ9"}}, read + "the body is not valid UTF-8"},
      {"redirect to http", {{"status", 302}, {"headers", {{"Location", "http://127.0.0.1:1/x"}}}}, reach},
  };
  for (const auto& c : cases) {
    server.script({{"routes", {{manifest_target(), c.answer}}}});
    const auto verified = fetch();
    ASSERT_FALSE(verified) << c.name;
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(verified.error().starts_with(c.message)) << c.name << ": " << verified.error();
    } else {
      EXPECT_EQ(verified.error(), c.message) << c.name;
    }
  }
  // Nobody listening.
  settings.base_url = "https://127.0.0.1:1";
  const auto refused = fetch();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(reach)) << refused.error();
}

TEST_F(FetchManifest, BehindAConnectProxyTheServersOwnAnswerCounts) {
  testing::ConnectProxy proxy(server_dir.path() / "proxy");
  struct Case {
    const char* name;
    ordered_json answer;
    std::optional<std::string> message;  // nothing: the manifest is accepted
  };
  const Case cases[] = {
      {"404", {{"status", 404}, {"body", "{}"}}, "No update has been published for this channel yet"},
      {"500", {{"status", 500}, {"body", "boom"}}, "The update server answered HTTP 500"},
      {"200", {{"body", signed_good(good_manifest())}}, std::nullopt},
  };
  for (const auto& c : cases) {
    server.script({{"routes", {{manifest_target(), c.answer}}}});
    const auto verified = fetch();
    if (c.message) {
      ASSERT_FALSE(verified) << c.name;
      EXPECT_EQ(verified.error(), *c.message) << c.name;
    } else {
      EXPECT_TRUE(verified) << c.name << ": " << verified.error();
    }
  }
  const std::string tunnel = "127.0.0.1:" + std::to_string(server.port());
  // One tunnel for each of the three cases, all to the server's own address. Inside it the traffic
  // is encrypted, so the 404 and 500 come from the server.
  EXPECT_EQ(proxy.tunnels(), std::vector<std::string>(std::size(cases), tunnel));

  // The proxy's own refusal is no answer of the server's.
  settings.base_url = "https://127.0.0.1:1";
  const auto unreachable = fetch();
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(unreachable.error().starts_with("Could not reach the update server: ")) << unreachable.error();
  // Shows that the last request did go to the proxy, so the failure is the proxy's refusal and not
  // a direct connection that failed.
  EXPECT_EQ(proxy.tunnels().back(), "127.0.0.1:1");
}

TEST_F(FetchManifest, FollowsFiveRedirectsButNotSix) {
  const std::string body = signed_good(good_manifest());
  // Builds a path of redirects: the manifest's target leads to /hop/1, each hop to the next, and
  // the last one serves the body. chain(5) therefore means five redirects and a sixth request that
  // gets the manifest.
  auto chain = [&](int hops) {
    ordered_json routes;
    for (int i = 0; i < hops; ++i) {
      const std::string from = i == 0 ? manifest_target() : "/hop/" + std::to_string(i);
      routes[from] = {{"status", 302},
                      {"headers", {{"Location", server.base_url() + "/hop/" + std::to_string(i + 1)}}}};
    }
    routes["/hop/" + std::to_string(hops)] = {{"body", body}};
    server.script({{"routes", routes}});
  };
  chain(5);
  const auto five = fetch();
  EXPECT_TRUE(five) << five.error();
  chain(6);
  const auto six = fetch();
  ASSERT_FALSE(six);
  EXPECT_TRUE(six.error().starts_with("Could not reach the update server: ")) << six.error();
}

TEST_F(FetchManifest, NoReadWaitsLongerThanTheReadTimeOut) {
  settings.read_timeout = std::chrono::seconds(2);
  const std::string body = signed_good(good_manifest());
  struct Case {
    const char* name;
    ordered_json answer;
    std::string message;
  };
  const std::string silence = "nothing arrived from the server for 2 s";
  // 600000 ms is ten minutes, far beyond the 2 s limit, so the client has to give up by itself. In
  // the second case the first 64 bytes arrive, which moves the failure from reaching the server to
  // reading the body.
  const Case cases[] = {
      {"no answer at all", {{"body", body}, {"headDelayMs", 600000}}, "Could not reach the update server: " + silence},
      {"one long pause in the body",
       {{"body", body}, {"chunkSize", 64}, {"delayMs", 600000}},
       "Could not read the update manifest: " + silence},
  };
  for (const auto& c : cases) {
    server.script({{"routes", {{manifest_target(), c.answer}}}});
    const auto verified = fetch();
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.message) << c.name;
  }
  // Short pauses between pieces outlast the time-out together: the limit is per read.
  const std::size_t pieces = 12;
  // Twelve pieces at 250 ms each take about 3 s, more than the 2 s limit, while no single pause
  // comes near it. Adding 1 to the chunk size rounds up, so there are no more than twelve.
  server.script(
      {{"routes",
        {{manifest_target(),
          {{"body", body}, {"chunkSize", body.size() / pieces + 1}, {"delayMs", 250}, {"headDelayMs", 250}}}}}});
  const auto slow = fetch();
  EXPECT_TRUE(slow) << slow.error();
}

TEST_F(FetchManifest, BodyLimitIsTenMebibytes) {
  std::string body = signed_good(good_manifest());
  // Spaces after the JSON text are allowed whitespace, so the padded body of exactly the limit is
  // still a good envelope. One more space is then the sole difference between accepted and
  // refused.
  body.append(kManifestBodyLimit - body.size(), ' ');
  server.serve_manifest(body);
  const auto at_limit = fetch();
  EXPECT_TRUE(at_limit) << at_limit.error();
  server.serve_manifest(body + " ");
  const auto over = fetch();
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Could not read the update manifest: the body is longer than 10485760 bytes");
}

TEST(FetchManifestCertificate, ServerWithACertificateOfAnotherAuthorityIsNotReached) {
  testing::IsolatedHome home;
  testing::TempDir dir;
  Ed25519Key key;
  testing::StandinUpdateServer rogue(dir.path(), /*rogue_certificate=*/true);
  // The manifest is signed with the trusted key, so the certificate alone can cause the refusal.
  rogue.serve_manifest(signed_envelope(key, std::nullopt, good_manifest().dump()));
  const auto verified = fetch_verified_manifest(rogue.settings_trusting(key), home.app_data_folder(), "release");
  ASSERT_FALSE(verified);
  EXPECT_TRUE(verified.error().starts_with("Could not reach the update server: ")) << verified.error();
  // The TLS handshake fails before any HTTP request is sent, so the server has recorded none.
  EXPECT_TRUE(rogue.journal().empty());
}

TEST(FetchManifestFolder, UnknownAppDataFolderIsReportedFirst) {
  // Nobody listens at this address and no key is trusted, yet the message names the folder: that
  // is looked at before the network.
  const auto verified = fetch_verified_manifest(UpdaterSettings{"https://127.0.0.1:1", {}, "", ""}, fail("no HOME"),
                                                "release");
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error(), "Could not find the app data folder: no HOME");
}

}  // namespace
}  // namespace corvane
