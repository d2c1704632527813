#pragma once
// UTC time stamps, as the family records and the shell log write them.
#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace corvane {

// RFC 3339 in UTC with the offset written "+00:00" and 0, 3, 6 or 9 fractional digits,
// the fewest that hold the nanoseconds exactly: 2024-05-01T10:20:30.500+00:00.
std::string format_rfc3339_utc(std::int64_t seconds_since_epoch, std::uint32_t nanoseconds);
std::string format_rfc3339_utc(std::chrono::system_clock::time_point when);

// The current time in that form.
std::string now_rfc3339_utc();

}  // namespace corvane
