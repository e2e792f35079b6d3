// Durations and instants as the command line takes them.
#include <gtest/gtest.h>

#include <cstdint>

#include "time_input.h"

namespace quillan::cli {
namespace {

TEST(TimeInput, Durations) {
  const struct {
    const char* text;
    std::int64_t millis;  // -1: refused
  } cases[] = {{"90", 90000}, {"90s", 90000}, {"15m", 900000}, {"1h", 3600000},
               {"2d", 172800000}, {"0.5s", 500}, {"0", -1}, {"-1h", -1},
               {"1x", -1}, {"1hh", -1}, {"h", -1}, {"", -1}};
  for (const auto& c : cases) {
    std::int64_t millis = -1;
    EXPECT_EQ(c.millis >= 0, ParseDuration(c.text, millis)) << c.text;
    if (c.millis >= 0) EXPECT_EQ(c.millis, millis) << c.text;
  }
}

TEST(TimeInput, Instants) {
  const std::int64_t now = 1765790650000;  // 2025-12-15T09:24:10Z
  const struct {
    const char* text;
    std::int64_t millis;  // -1: refused
  } cases[] = {{"2025-12-15T09:24:10Z", now},
               {"2025-12-15T09:24:10.250000Z", now + 250},
               {"2025-12-15", now - (9 * 3600 + 24 * 60 + 10) * 1000},
               {"1h", now - 3600000},
               {"2025-12-15T09:24:10", -1},
               {"2025-13-01", -1},
               {"2025-12-15T9:24:10Z", -1},
               {"yesterday", -1}};
  for (const auto& c : cases) {
    std::int64_t millis = -1;
    EXPECT_EQ(c.millis >= 0, ParseSinceTime(c.text, now, millis)) << c.text;
    if (c.millis >= 0) EXPECT_EQ(c.millis, millis) << c.text;
  }
}

}  // namespace
}  // namespace quillan::cli
