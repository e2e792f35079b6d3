#include "web_text.h"

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "utf8_text.h"

namespace quillan::serve {

using text::ValidUtf8;

std::string Html(const std::string& text) {
  std::string valid = ValidUtf8(text);
  if (valid.find_first_of("&<>\"'") == std::string::npos) return valid;
  std::string out;
  for (char c : valid) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : ValidUtf8(text)) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string LabelValue(const std::string& text) {
  std::string out;
  for (char c : ValidUtf8(text)) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string TimeText(Millis time) {
  Millis seconds = time / 1000, millis = time % 1000;
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  // Days since 1970-01-01 to a civil date (proleptic Gregorian), in 400-year
  // eras: the same as gmtime_r, without its locks and time zone work, which
  // a page of a hundred devices paid two hundred times.
  Millis days = seconds / 86400, second = seconds % 86400;
  if (second < 0) {
    second += 86400;
    --days;
  }
  days += 719468;
  const Millis era = (days >= 0 ? days : days - 146096) / 146097;
  const Millis dayOfEra = days - era * 146097;
  const Millis yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const Millis dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const Millis shiftedMonth = (5 * dayOfYear + 2) / 153;  // March is 0
  const Millis day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const Millis month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const Millis year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) {
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(second / 3600),
                  static_cast<long long>(second / 60 % 60), static_cast<long long>(second % 60),
                  static_cast<long long>(millis));
    return text;
  }
  std::string text = "0000-00-00T00:00:00.000Z";
  const auto put = [&](std::size_t at, Millis value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  put(5, month, 2);
  put(8, day, 2);
  put(11, second / 3600, 2);
  put(14, second / 60 % 60, 2);
  put(17, second % 60, 2);
  put(20, millis, 3);
  return text;
}

}  // namespace quillan::serve
