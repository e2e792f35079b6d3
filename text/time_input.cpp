/*
 * Parses times and durations strictly, by moving one pointer through a NUL-terminated text. The
 * small helpers step it past what they accept, and the public functions demand that nothing is
 * left over. ParseSinceTime tries an instant first and a duration second; results are written only
 * on success.
 */
#include "time_input.h"

#include <time.h>

#include <array>
#include <utility>

namespace quillan::text {
namespace {

constexpr std::array<std::pair<char, std::int64_t>, 4> kUnits{{
    {'s', 1000}, {'m', 60'000}, {'h', 3'600'000}, {'d', 86'400'000}}};

// Past this many milliseconds (about 31,700 years) a duration is a typing
// error, and the product below can still not overflow.
constexpr std::int64_t kLongestDuration = 1'000'000'000'000'000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Digits of a fixed count at `text`; false when they are not all there.
bool Digits(const char*& text, int count, int& value) {
  // The terminating NUL is not a digit, so a short text fails here without being read past its
  // end.
  value = 0;
  for (int i = 0; i < count; ++i, ++text) {
    if (!IsDigit(*text)) return false;
    value = value * 10 + (*text - '0');
  }
  return true;
}

// Leaves the pointer alone on a mismatch, so callers can try one character after another, as with
// 'Z' and 'z'.
bool Expect(const char*& text, char c) {
  if (*text != c) return false;
  ++text;
  return true;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must already be 1 to 12, because it indexes the table; ParseDate checks that first.
int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// "YYYY-MM-DD" of a day that exists.
bool ParseDate(const char*& text, struct tm& t) {
  int year, month, day;
  if (!Digits(text, 4, year) || !Expect(text, '-') || !Digits(text, 2, month) ||
      !Expect(text, '-') || !Digits(text, 2, day))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  return true;
}

// "Thh:mm:ss", an optional fraction (milliseconds kept), then "Z" or an
// offset "+hh:mm" / "-hh:mm" that is returned in minutes east of UTC.
bool ParseTimeOfDay(const char*& text, struct tm& t, int& fractionMs, int& offsetMinutes) {
  int hour, minute, second;
  if ((*text != 'T' && *text != 't') || !Digits(++text, 2, hour) || !Expect(text, ':') ||
      !Digits(text, 2, minute) || !Expect(text, ':') || !Digits(text, 2, second))
    return false;
  // 60: a leap second, which RFC 3339 allows.
  if (hour > 23 || minute > 59 || second > 60) return false;
  fractionMs = 0;
  if (Expect(text, '.')) {
    if (!IsDigit(*text)) return false;
    // The scale falls 100, 10, 1, 0, so digits after the third are consumed but add nothing: .1239
    // gives 123.
    for (int scale = 100; IsDigit(*text); ++text, scale /= 10) fractionMs += (*text - '0') * scale;
  }
  offsetMinutes = 0;
  if (!Expect(text, 'Z') && !Expect(text, 'z')) {
    const char sign = *text;
    int offsetHours, offsetMins;
    if ((sign != '+' && sign != '-') || !Digits(++text, 2, offsetHours) || !Expect(text, ':') ||
        !Digits(text, 2, offsetMins) || offsetHours > 23 || offsetMins > 59)
      return false;
    offsetMinutes = (sign == '-' ? -1 : 1) * (offsetHours * 60 + offsetMins);
  }
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return true;
}

bool ParseInstant(const char* text, std::int64_t& millis) {
  struct tm t {};
  int fractionMs = 0, offsetMinutes = 0;
  if (!ParseDate(text, t)) return false;
  if (*text != '\0' && !ParseTimeOfDay(text, t, fractionMs, offsetMinutes)) return false;
  if (*text != '\0') return false;
  // The offset is east of UTC and so is subtracted: 10:24:10+01:00 becomes 09:24:10. timegm
  // carries a second of 60 into the next minute.
  const std::int64_t seconds = static_cast<std::int64_t>(timegm(&t)) - offsetMinutes * 60;
  millis = seconds * 1000 + fractionMs;
  return true;
}

}  // namespace

bool ParseDuration(const char* text, std::int64_t& millis) {
  std::int64_t value = 0;
  const char* p = text;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // Checked at each digit, so the value is at most 10^15 before the next multiplication by ten
    // and cannot overflow.
    if (value > kLongestDuration) return false;
  }
  if (p == text || p[0] == '\0' || p[1] != '\0') return false;
  for (const auto& [unit, scale] : kUnits) {
    if (*p != unit) continue;
    // Dividing the limit avoids an overflowing product. For days it allows up to 11,574,074; 2d
    // gives 172,800,000.
    if (value == 0 || value > kLongestDuration / scale) return false;
    millis = value * scale;
    return true;
  }
  return false;
}

bool ParseSinceTime(const char* text, std::int64_t nowMillis, std::int64_t& millis) {
  if (ParseInstant(text, millis)) return true;
  std::int64_t ago = 0;
  if (!ParseDuration(text, ago)) return false;
  millis = nowMillis - ago;
  return true;
}

std::int64_t NowMillis() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace quillan::text
