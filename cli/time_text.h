// Times in every command's output: RFC 3339 in UTC with milliseconds,
// "2026-12-15T09:24:10.123Z", the inventory's own precision.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillan::cli {

inline constexpr std::size_t kTimeTextBytes = 64;

// Seconds and microseconds since the Unix epoch as RFC 3339 UTC text; the
// microseconds below a millisecond are cut.
void WriteTimeText(char (&out)[kTimeTextBytes], std::int64_t seconds,
                   std::int64_t microseconds);

// The current time of day, the same way.
void WriteTimeNow(char (&out)[kTimeTextBytes]);

}  // namespace quillan::cli
