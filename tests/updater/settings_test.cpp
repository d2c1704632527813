/*
 * Checks the form of the built-in settings, then the strictness of parse_updater_settings, where a
 * wrong type, a missing or repeated key or a plain http address is an error.
 */
#include "updater/settings.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(UpdaterSettings, BuiltInValuesHaveTheirForms) {
  const auto settings = built_in_updater_settings();
  EXPECT_TRUE(settings.base_url.starts_with("https://"));
  ASSERT_EQ(settings.trusted_keys.size(), 1u);
  EXPECT_EQ(settings.trusted_keys[0].key_id.size(), 14u);
  // A 44-byte public key fills 15 groups of three bytes, the last one padded, and base64 writes
  // four characters for each: 60.
  EXPECT_EQ(settings.trusted_keys[0].public_key_base64.size(), 60u);
  EXPECT_EQ(settings.signature_context.size(), 35u);
  // The signature is made over context and payload joined together, so the line break marks where
  // the context ends.
  EXPECT_TRUE(settings.signature_context.ends_with("\n"));
}

TEST(UpdaterSettings, TestSettingsFileIsReadStrictly) {
  const auto read = parse_updater_settings(
      R"({"baseUrl": "https://127.0.0.1:9", "trustedKeys": [{"keyId": "a", "publicKey": "b"}],
          "signatureContext": "ctx\n", "caBundle": "/ca.pem"})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->base_url, "https://127.0.0.1:9");
  EXPECT_EQ(read->trusted_keys[0].key_id, "a");
  EXPECT_EQ(read->signature_context, "ctx\n");
  EXPECT_EQ(read->ca_bundle_path, "/ca.pem");
  // The text above has no readTimeoutMs, so this is the default.
  EXPECT_EQ(read->read_timeout, std::chrono::seconds(60));
  const auto lowered = parse_updater_settings(
      R"({"baseUrl": "https://h", "trustedKeys": [], "signatureContext": "c", "caBundle": "x", "readTimeoutMs": 1500})");
  ASSERT_TRUE(lowered) << lowered.error();
  EXPECT_EQ(lowered->read_timeout, std::chrono::milliseconds(1500));
  // The timeout must be a whole number above zero. An empty trustedKeys list was accepted above,
  // but leaving the key out is refused.
  for (const char* text : {
           R"({"baseUrl": "https://h", "trustedKeys": [], "signatureContext": "c", "caBundle": "x", "readTimeoutMs": 0})",
           R"({"baseUrl": "https://h", "trustedKeys": [], "signatureContext": "c", "caBundle": "x", "readTimeoutMs": 1.5})",
           R"({"baseUrl": "https://h", "trustedKeys": [], "signatureContext": "c", "caBundle": "x", "readTimeoutMs": "9"})",
           R"({"baseUrl": "http://127.0.0.1:9", "trustedKeys": [], "signatureContext": "c", "caBundle": "x"})",
           R"({"baseUrl": "https://h", "trustedKeys": [{"keyId": 1, "publicKey": "b"}], "signatureContext": "c", "caBundle": "x"})",
           R"({"baseUrl": "https://h", "signatureContext": "c", "caBundle": "x"})",
           R"({"baseUrl": "https://h", "baseUrl": "https://i", "trustedKeys": [], "signatureContext": "c", "caBundle": "x"})",
           "[]",
       }) {
    EXPECT_FALSE(parse_updater_settings(text)) << text;
  }
}

}  // namespace
}  // namespace corvane
