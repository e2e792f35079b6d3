// Times and durations given on the command line.
#pragma once

#include <cstdint>

namespace quillan::cli {

// "90", "90s", "15m", "1h", "2d", "0.5s": a positive duration, in
// milliseconds (a bare number counts seconds). False on anything else.
bool ParseDuration(const char* text, std::int64_t& millis);

// An instant in milliseconds since the Unix epoch: RFC 3339 in UTC
// ("2026-12-15T09:24:10Z", fractions allowed, as the commands print it), a
// day ("2026-12-15", its start in UTC), or a duration before `nowMillis`
// ("1h": the last hour). False on anything else.
bool ParseSinceTime(const char* text, std::int64_t nowMillis, std::int64_t& millis);

// The wall clock in milliseconds since the Unix epoch.
std::int64_t NowMillis();

}  // namespace quillan::cli
