/*
 * Checks that UTC times are written in RFC 3339 form with a fraction of 0, 3, 6 or 9 digits, the
 * shortest that loses nothing. One test passes seconds and nanoseconds as separate numbers and
 * matches the current time against a pattern; the other passes chrono time points.
 */
#include "platform/rfc3339.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace corvane {
namespace {

using namespace std::chrono;

TEST(Rfc3339, UsesTheFewestFractionDigitsThatHoldTheValue) {
  // Digits come in groups of three: half a second prints as .500, not .5, and 1'000 nanoseconds
  // need six digits.
  const struct {
    std::uint32_t nanoseconds;
    const char* text;
  } cases[] = {
      {0, "2024-05-01T10:20:30+00:00"},
      {500'000'000, "2024-05-01T10:20:30.500+00:00"},
      {1'000'000, "2024-05-01T10:20:30.001+00:00"},
      {123'456'000, "2024-05-01T10:20:30.123456+00:00"},
      {1'000, "2024-05-01T10:20:30.000001+00:00"},
      {123'456'789, "2024-05-01T10:20:30.123456789+00:00"},
      {1, "2024-05-01T10:20:30.000000001+00:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_rfc3339_utc(1714558830, c.nanoseconds), c.text);
  EXPECT_TRUE(std::regex_match(now_rfc3339_utc(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)")));
}

TEST(Rfc3339, TimePointsUseOnlyTheFractionDigitsTheyNeed) {
  const auto base = sys_days{2026y / 3 / 1} + 9h + 15min + 2s;
  struct Case {
    nanoseconds fraction;
    const char* expected;
  };
  const Case cases[] = {
      {0ns, "2026-03-01T09:15:02+00:00"},           {123ms, "2026-03-01T09:15:02.123+00:00"},
      {100ms, "2026-03-01T09:15:02.100+00:00"},     {123456us, "2026-03-01T09:15:02.123456+00:00"},
      {1us, "2026-03-01T09:15:02.000001+00:00"},    {123456789ns, "2026-03-01T09:15:02.123456789+00:00"},
      {5ns, "2026-03-01T09:15:02.000000005+00:00"},
  };
  for (const auto& c : cases) {
    // The cast gives the clock's own duration; the rows with single nanoseconds need a clock that
    // ticks that finely, as libstdc++'s does.
    EXPECT_EQ(format_rfc3339_utc(time_point_cast<system_clock::duration>(base + c.fraction)), c.expected);
  }
}

}  // namespace
}  // namespace corvane
