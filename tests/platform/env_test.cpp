/*
 * Environment values are read either trimmed, where a blank or non-UTF-8 value counts as unset, or
 * exactly as they stand. The UTF-8 check and the lossy decoder are tested with malformed bytes.
 */
#include "platform/env.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvane;

TEST(Env, TrimmedValueCountsOnlyWhenSomethingRemains) {
  struct Case {
    const char* raw;
    std::optional<std::string> expected;
  };
  // Trimming covers Unicode blanks too: the fourth value has an em space before it and a no-break
  // space after it.
  const Case cases[] = {
      {" +5173 ", "+5173"},       {"\t\n  ", std::nullopt}, {"", std::nullopt}, {"\xE2\x80\x83value\xC2\xA0", "value"},
      {"\xFF\xFE", std::nullopt},  // not UTF-8 counts as unset
  };
  for (const auto& c : cases) {
    setenv("CORVANE_TEST_VAR", c.raw, 1);
    EXPECT_EQ(read_env_trimmed("CORVANE_TEST_VAR"), c.expected) << '[' << c.raw << ']';
  }
  unsetenv("CORVANE_TEST_VAR");
  EXPECT_EQ(read_env_trimmed("CORVANE_TEST_VAR"), std::nullopt);
}

TEST(Env, ExactValueKeepsBlanks) {
  setenv("CORVANE_TEST_VAR", "  /data root ", 1);
  EXPECT_EQ(read_env_exact("CORVANE_TEST_VAR"), "  /data root ");
  unsetenv("CORVANE_TEST_VAR");
}

TEST(Env, Utf8Validation) {
  EXPECT_TRUE(is_valid_utf8("plain"));
  EXPECT_TRUE(is_valid_utf8("\xE2\x80\xA6"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("\xE2\x80"));      // truncated
}

TEST(DecodeUtf8Lossy, ReplacesInvalidSequences) {
  EXPECT_EQ(decode_utf8_lossy("v20\xFF.1"), "v20\xEF\xBF\xBD.1");
  EXPECT_EQ(decode_utf8_lossy("\xC3\xA9t\xC3"), "\xC3\xA9t\xEF\xBF\xBD");
  // No byte of a surrogate belongs to a valid sequence, so each of the three is replaced
  // separately.
  EXPECT_EQ(decode_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
}
