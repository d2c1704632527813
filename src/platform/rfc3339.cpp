/*
 * Reduces a system_clock time point or the current clock reading to whole seconds plus
 * nanoseconds, and formats both through the one two-number overload.
 */
#include "platform/rfc3339.hpp"

#include <time.h>

#include <cstdio>

namespace corvane {

// Nanoseconds must be below 1'000'000'000, since an excess is not carried into the seconds.
std::string format_rfc3339_utc(std::int64_t seconds_since_epoch, std::uint32_t nanoseconds) {
  const std::time_t seconds = static_cast<std::time_t>(seconds_since_epoch);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string out(text);
  // The coarsest exact unit wins: 500'000'000 gives ".500", 1'500'000 gives ".001500", and zero
  // adds nothing.
  if (nanoseconds != 0) {
    char fraction[16];
    if (nanoseconds % 1'000'000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%03u", nanoseconds / 1'000'000);
    } else if (nanoseconds % 1'000 == 0) {
      std::snprintf(fraction, sizeof fraction, ".%06u", nanoseconds / 1'000);
    } else {
      std::snprintf(fraction, sizeof fraction, ".%09u", nanoseconds);
    }
    out += fraction;
  }
  out += "+00:00";
  return out;
}

std::string format_rfc3339_utc(std::chrono::system_clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  // Rounding down keeps the remainder non-negative before 1970: -0.25 s becomes second -1 plus
  // 750'000'000 ns, which fits the unsigned parameter.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  return format_rfc3339_utc(seconds.count(), static_cast<std::uint32_t>(nanoseconds));
}

std::string now_rfc3339_utc() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return format_rfc3339_utc(now.tv_sec, static_cast<std::uint32_t>(now.tv_nsec));
}

}  // namespace corvane
