#include "time_text.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace quillan::text {
namespace {

// The text of `time` (milliseconds) into `out`, allocating nothing.
void WriteMillis(char (&out)[kTimeTextBytes], std::int64_t time) {
  std::int64_t seconds = time / 1000, millis = time % 1000;
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian), in 400-year
  // eras: the same as gmtime_r, without its locks and time zone work, which
  // a page of a hundred devices paid two hundred times.
  std::int64_t days = seconds / 86400, second = seconds % 86400;
  if (second < 0) {
    second += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) {
    std::snprintf(out, sizeof out, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(second / 3600),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60),
                  static_cast<long long>(millis));
    return;
  }
  std::memcpy(out, "0000-00-00T00:00:00.000Z", sizeof "0000-00-00T00:00:00.000Z");
  const auto put = [&](std::size_t at, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  put(5, month, 2);
  put(8, day, 2);
  put(11, second / 3600, 2);
  put(14, second / 60 % 60, 2);
  put(17, second % 60, 2);
  put(20, millis, 3);
}

}  // namespace

std::string TimeText(std::int64_t time) {
  char out[kTimeTextBytes];
  WriteMillis(out, time);
  return out;
}

void WriteTimeText(char (&out)[kTimeTextBytes], std::int64_t seconds,
                   std::int64_t microseconds) {
  // Capture files may hold any value. Past what milliseconds can count (some
  // 292 million years) a time is a damaged file's: written as the furthest
  // there is. Held within it first, so that the carry below cannot overflow.
  constexpr std::int64_t kFurthest = std::numeric_limits<std::int64_t>::max() / 1000 - 1;
  seconds = std::clamp(seconds, -kFurthest, kFurthest);
  // Stray microseconds carried into seconds.
  seconds += microseconds / 1'000'000;
  microseconds %= 1'000'000;
  if (microseconds < 0) {
    microseconds += 1'000'000;
    --seconds;
  }
  seconds = std::clamp(seconds, -kFurthest, kFurthest);
  WriteMillis(out, seconds * 1000 + microseconds / 1000);
}

void WriteTimeNow(char (&out)[kTimeTextBytes]) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  WriteTimeText(out, now.tv_sec, now.tv_nsec / 1000);
}

}  // namespace quillan::text
