#include "time_input.h"

#include <time.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quillan::cli {
namespace {

constexpr std::array<std::pair<char, double>, 4> kUnits{{
    {'s', 1e3}, {'m', 60e3}, {'h', 3600e3}, {'d', 86400e3}}};

// Digits of a fixed count at `text`; false when they are not all there.
bool Digits(const char*& text, int count, int& value) {
  value = 0;
  for (int i = 0; i < count; ++i, ++text) {
    if (*text < '0' || *text > '9') return false;
    value = value * 10 + (*text - '0');
  }
  return true;
}

bool Expect(const char*& text, char c) { return *text++ == c; }

bool ParseUtc(const char* text, std::int64_t& millis) {
  struct tm t {};
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!Digits(text, 4, year) || !Expect(text, '-') || !Digits(text, 2, month) ||
      !Expect(text, '-') || !Digits(text, 2, day))
    return false;
  double fraction = 0;
  if (*text != '\0') {
    if ((*text != 'T' && *text != 't') || !Digits(++text, 2, hour) || !Expect(text, ':') ||
        !Digits(text, 2, minute) || !Expect(text, ':') || !Digits(text, 2, second))
      return false;
    if (*text == '.') {
      char* end = nullptr;
      fraction = std::strtod(text, &end);
      if (end == text + 1) return false;
      text = end;
    }
    if ((*text != 'Z' && *text != 'z') || text[1] != '\0') return false;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return false;
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  const time_t seconds = timegm(&t);
  millis = static_cast<std::int64_t>(seconds) * 1000 + static_cast<std::int64_t>(fraction * 1000);
  return true;
}

}  // namespace

bool ParseDuration(const char* text, std::int64_t& millis) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || !std::isfinite(value) || value <= 0 || *text == '+' || *text == '-')
    return false;
  double scale = 1e3;
  if (*end != '\0') {
    bool known = false;
    for (const auto& [unit, factor] : kUnits)
      if (*end == unit) {
        scale = factor;
        known = true;
      }
    if (!known || end[1] != '\0') return false;
  }
  const double result = value * scale;
  if (result < 1 || result > 1e15) return false;
  millis = static_cast<std::int64_t>(result);
  return true;
}

bool ParseSinceTime(const char* text, std::int64_t nowMillis, std::int64_t& millis) {
  if (std::strlen(text) >= 10 && text[4] == '-') return ParseUtc(text, millis);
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

}  // namespace quillan::cli
