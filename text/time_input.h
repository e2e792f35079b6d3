// Times and durations as people give them: the command line's options and
// the web's parameters alike.
#pragma once

#include <cstdint>

namespace quillan::text {

// "90s", "15m", "1h", "2d": a whole number above 0 and its unit, in
// milliseconds. False on anything else (fractions, exponents, signs, hex,
// no unit, a value past about 31,700 years).
bool ParseDuration(const char* text, std::int64_t& millis);

// An instant in milliseconds since the Unix epoch: RFC 3339 with any offset
// ("2026-12-15T09:24:10.123Z", "2026-12-15T10:24:10+01:00"; fractions past
// milliseconds are cut), a day ("2026-12-15", its start in UTC), or a
// duration before `nowMillis` ("1h": the last hour). False on anything else,
// a day that the calendar does not have included.
bool ParseSinceTime(const char* text, std::int64_t nowMillis, std::int64_t& millis);

// The wall clock in milliseconds since the Unix epoch.
std::int64_t NowMillis();

}  // namespace quillan::text
