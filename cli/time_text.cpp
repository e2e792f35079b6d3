#include "time_text.h"

#include <time.h>

#include <cstdio>

namespace quillan::cli {

void WriteTimeText(char (&out)[kTimeTextBytes], std::int64_t seconds,
                   std::int64_t microseconds) {
  // Capture files may hold any value; carry stray microseconds into seconds.
  seconds += microseconds / 1'000'000;
  microseconds %= 1'000'000;
  if (microseconds < 0) {
    microseconds += 1'000'000;
    --seconds;
  }
  const time_t t = static_cast<time_t>(seconds);
  struct tm utc {};
  if (gmtime_r(&t, &utc) == nullptr) utc = tm{};
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                utc.tm_min, utc.tm_sec, static_cast<int>(microseconds / 1000));
}

void WriteTimeNow(char (&out)[kTimeTextBytes]) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  WriteTimeText(out, now.tv_sec, now.tv_nsec / 1000);
}

}  // namespace quillan::cli
