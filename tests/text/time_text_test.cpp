// Times as every output writes them, without the C library's calendar.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "time_text.h"

namespace quillan::text {
namespace {

TEST(TimeText, IsRfc3339InUtcWithMilliseconds) {
  EXPECT_EQ("2026-12-15T09:00:00.500Z", TimeText(1797325200500));
}

// Written without the C library's calendar: it must agree with gmtime_r
// across leap days, century years, the epoch and times before it.
TEST(TimeText, WritesTheSameDateAsTheCLibrary) {
  const auto expected = [](std::int64_t time) {
    const std::int64_t millis = ((time % 1000) + 1000) % 1000;
    const time_t seconds = static_cast<time_t>((time - millis) / 1000);
    struct tm utc {};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    return std::string(text) + "." + std::to_string(1000 + millis).substr(1) + "Z";
  };
  std::vector<std::int64_t> times = {0, -1, -999, -1000, -86400001, 951782400000 /* 2000-02-29 */,
                               951868800000, 4107542400000 /* 2100-03-01 */, 253402300799999};
  for (std::int64_t t = -2208988800000; t < 253402300799999; t += std::int64_t{86399999} * 37 + 12345) times.push_back(t);
  for (std::int64_t t : times) ASSERT_EQ(expected(t), TimeText(t)) << t;
}

// A capture's stamp: stray microseconds carried, a time past what the
// milliseconds count written as the furthest there is, never garbage.
TEST(TimeText, ACapturesStampOfAnyValue) {
  const struct {
    std::int64_t seconds, microseconds;
    const char* text;
  } cases[] = {
      {1797325200, 500'999, "2026-12-15T09:00:00.500Z"},
      {1797325199, 1'500'000, "2026-12-15T09:00:00.500Z"},
      {1797325201, -500'000, "2026-12-15T09:00:00.500Z"},
      {0, 0, "1970-01-01T00:00:00.000Z"},
  };
  for (const auto& c : cases) {
    char out[kTimeTextBytes];
    WriteTimeText(out, c.seconds, c.microseconds);
    EXPECT_STREQ(c.text, out) << c.seconds << " " << c.microseconds;
  }
  char far[kTimeTextBytes];
  WriteTimeText(far, std::numeric_limits<std::int64_t>::max(), 999'999);
  EXPECT_EQ('Z', far[std::string(far).size() - 1]) << far;
  WriteTimeText(far, std::numeric_limits<std::int64_t>::min(), -999'999);
  EXPECT_EQ('Z', far[std::string(far).size() - 1]) << far;
}

}  // namespace
}  // namespace quillan::text
