// Times in device lines: RFC 3339 in UTC with microseconds,
// "2026-12-15T09:24:10.123456Z".
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillan::cli {

inline constexpr std::size_t kTimeTextBytes = 64;

// Seconds and microseconds since the Unix epoch as RFC 3339 UTC text.
void WriteTimeText(char (&out)[kTimeTextBytes], std::int64_t seconds,
                   std::int64_t microseconds);

// The current time of day, the same way.
void WriteTimeNow(char (&out)[kTimeTextBytes]);

}  // namespace quillan::cli
