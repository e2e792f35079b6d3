#include "fleet_cursor.h"

#include <charconv>

namespace quillan::serve {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string EncodeCursor(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '.';
    for (unsigned char c : fields[i]) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::optional<std::vector<std::string>> DecodeCursor(const std::string& cursor,
                                                     std::size_t fieldCount) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < cursor.size(); ++i) {
    if (cursor[i] == '.') {
      fields.emplace_back();
      continue;
    }
    if (i + 1 >= cursor.size()) return std::nullopt;
    const int high = HexValue(cursor[i]);
    const int low = HexValue(cursor[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    fields.back() += static_cast<char>(high * 16 + low);
    ++i;
  }
  if (fields.size() != fieldCount) return std::nullopt;
  return fields;
}

std::string ArrivalCursor(std::int64_t arrival) { return EncodeCursor({std::to_string(arrival)}); }

std::optional<std::int64_t> ArrivalOf(const std::string& cursor) {
  if (cursor.empty()) return 0;
  const auto fields = DecodeCursor(cursor, 1);
  if (!fields) return std::nullopt;
  const std::string& text = (*fields)[0];
  std::int64_t arrival = -1;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), arrival);
  if (fault != std::errc() || end != text.data() + text.size() || arrival < 0) return std::nullopt;
  return arrival;
}

}  // namespace quillan::serve
