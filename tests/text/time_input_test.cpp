// Durations and instants as the command line takes them: what is accepted
// and what each becomes, and what is refused.
#include <gtest/gtest.h>

#include <cstdint>

#include "time_input.h"

namespace quillan::text {
namespace {

// Stands for a refusal in the tables and is also what millis holds before each call. No accepted
// case expects a negative value, so the two cannot be confused.
constexpr std::int64_t kRefused = -1;

// Leading zeros are read as decimal (007s is 7 seconds), but a zero duration is refused. The upper
// limit is pinned from both sides: 11574074 days of 86,400,000 ms make 999,999,993,600,000 and
// pass, while one day more makes 1,000,000,080,000,000 and is refused.
TEST(TimeInput, Durations) {
  const struct {
    const char* text;
    std::int64_t millis;
  } cases[] = {
      {"90s", 90'000},
      {"15m", 900'000},
      {"1h", 3'600'000},
      {"2d", 172'800'000},
      {"007s", 7'000},
      {"11574074d", 999'999'993'600'000},
      // A whole number and a unit, nothing else.
      {"90", kRefused},
      {"0s", kRefused},
      {"0.5s", kRefused},
      {".5e3", kRefused},
      {".5e300", kRefused},
      {"1e3s", kRefused},
      {"0x10m", kRefused},
      {"-1h", kRefused},
      {"+1h", kRefused},
      {" 1h", kRefused},
      {"1 h", kRefused},
      {"1H", kRefused},
      {"1x", kRefused},
      {"1hh", kRefused},
      {"h", kRefused},
      {"", kRefused},
      {"inf", kRefused},
      {"nan", kRefused},
      // Past what an int64 of milliseconds holds.
      {"11574075d", kRefused},
      {"99999999999999999999s", kRefused},
  };
  for (const auto& c : cases) {
    std::int64_t millis = kRefused;
    EXPECT_EQ(c.millis != kRefused, ParseDuration(c.text, millis)) << c.text;
    // For a refused text this checks that the parser left millis untouched.
    EXPECT_EQ(c.millis, millis) << c.text;
  }
}

// Accepts a full instant with Z or an offset, a bare date, or a duration counted back from now. An
// offset is subtracted and may change the date: 00:24:10+15:00 on the 16th is 09:24:10Z on the
// 15th. Fractions are cut to milliseconds, not rounded, so .999999999 adds 999.
TEST(TimeInput, Instants) {
  const std::int64_t now = 1'765'790'650'000;  // 2025-12-15T09:24:10Z
  // 09:24:10 is 33,850 seconds into the day, which gives 1,765,756,800,000, midnight UTC; a bare
  // date must yield this.
  const std::int64_t dayStart = now - (9 * 3600 + 24 * 60 + 10) * 1000;
  const struct {
    const char* text;
    std::int64_t millis;
  } cases[] = {
      {"2025-12-15T09:24:10Z", now},
      {"2025-12-15t09:24:10z", now},
      {"2025-12-15T09:24:10.250Z", now + 250},
      {"2025-12-15T09:24:10.2Z", now + 200},
      {"2025-12-15T09:24:10.999999999Z", now + 999},
      // Any offset, converted to UTC.
      {"2025-12-15T10:24:10+01:00", now},
      {"2025-12-15T04:54:10-04:30", now},
      {"2025-12-15T09:24:10+00:00", now},
      {"2025-12-15T09:24:10-00:00", now},
      {"2025-12-16T00:24:10+15:00", now},
      {"2025-12-15", dayStart},
      {"2024-02-29", 1'709'164'800'000},
      {"1h", now - 3'600'000},
      {"2d", now - 172'800'000},
      // Days the calendar does not have.
      {"2026-02-31", kRefused},
      {"2025-02-29", kRefused},
      {"1900-02-29", kRefused},
      {"2025-04-31", kRefused},
      {"2025-13-01", kRefused},
      {"2025-00-10", kRefused},
      {"2025-12-00", kRefused},
      // Times of day and offsets out of range or malformed.
      {"2025-12-15T24:00:00Z", kRefused},
      {"2025-12-15T09:60:00Z", kRefused},
      {"2025-12-15T09:24:61Z", kRefused},
      {"2025-12-15T09:24:10+24:00", kRefused},
      {"2025-12-15T09:24:10+01:60", kRefused},
      {"2025-12-15T09:24:10+0100", kRefused},
      {"2025-12-15T09:24:10+01", kRefused},
      {"2025-12-15T09:24:10.Z", kRefused},
      {"2025-12-15T09:24:10", kRefused},
      {"2025-12-15T9:24:10Z", kRefused},
      {"2025-12-15T09:24Z", kRefused},
      {"2025-12-15 09:24:10Z", kRefused},
      {"2025-12-15T09:24:10Zjunk", kRefused},
      {"2025-12-15x", kRefused},
      {"25-12-15", kRefused},
      {"2025-1-15", kRefused},
      {".5e3", kRefused},
      {"0x10m", kRefused},
      {".5e300", kRefused},
      {"yesterday", kRefused},
      {"", kRefused},
  };
  for (const auto& c : cases) {
    std::int64_t millis = kRefused;
    // The current time is passed in, not read from a clock, so 1h and 2d have fixed expected
    // results.
    EXPECT_EQ(c.millis != kRefused, ParseSinceTime(c.text, now, millis)) << c.text;
    EXPECT_EQ(c.millis, millis) << c.text;
  }
}

}  // namespace
}  // namespace quillan::text
