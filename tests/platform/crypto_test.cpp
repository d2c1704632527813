/*
 * The digests are compared with published test vectors in lower-case hex. Base64 is checked in
 * both directions and for refusing every sloppy form listed, and service tokens for their shape
 * and for differing between two calls.
 */
#include "platform/crypto.hpp"

#include <gtest/gtest.h>

using namespace corvane;

TEST(Crypto, Sha256KnownAnswer) {
  EXPECT_EQ(to_lower_hex(sha256(std::string_view("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Crypto, HmacSha256KnownAnswers) {
  struct Case {
    std::string key, message, digest;
  };
  // SHA-256 works on blocks of 64 bytes, which the 131-byte key exceeds.
  const Case cases[] = {
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block is hashed first.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_lower_hex(hmac_sha256(c.key, c.message)), c.digest) << c.message;
}

TEST(Crypto, Base64RoundTripAndStrictness) {
  const std::string samples[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  for (const auto& s : samples) {
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    auto encoded = base64_encode(bytes);
    auto decoded = base64_decode_strict(encoded);
    ASSERT_TRUE(decoded) << encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), s);
  }
  // Besides wrong padding, blanks and the URL alphabet, unused bits that are not zero are refused:
  // "Zh==" would decode to "f" just like "Zg==", but h is 33 and leaves 0001 over.
  const char* refused[] = {"Zg", "Zg=", "Zh==", "Zm9=", "Zm 9v", "Zm9v\n", "Z===", "=Zm9", "Zm-v", "Zg==Zg=="};
  for (auto text : refused) EXPECT_FALSE(base64_decode_strict(text)) << text;
}

TEST(Crypto, ServiceTokenIsFresh64LowerHex) {
  auto a = make_service_token();
  auto b = make_service_token();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}
