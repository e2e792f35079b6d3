// Times in every output: RFC 3339 in UTC with milliseconds,
// "2026-12-15T09:24:10.123Z", the inventory's own precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillan::text {

// Milliseconds since the Unix epoch; a year past 9999 or before 0 is
// written with as many digits as it has.
std::string TimeText(std::int64_t millis);

inline constexpr std::size_t kTimeTextBytes = 64;

// Seconds and microseconds since the Unix epoch (a capture's time stamp, of
// any value), the microseconds below a millisecond cut; without allocating,
// for a line per frame.
void WriteTimeText(char (&out)[kTimeTextBytes], std::int64_t seconds,
                   std::int64_t microseconds);

// The current time of day, the same way.
void WriteTimeNow(char (&out)[kTimeTextBytes]);

}  // namespace quillan::text
