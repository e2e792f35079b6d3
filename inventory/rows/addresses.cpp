/*
 * Converts MAC and IPv4 addresses between text and numbers, and IPv6 bytes to text. Parsers take
 * zero-terminated text and return false unless all of it fits; their output may then hold a
 * partial value, so use it only after true.
 */
#include "addresses.h"

#include <arpa/inet.h>

#include <cstring>

namespace quillan::inventory {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Six pairs `stride` characters apart, each but the last followed by
// `separator` (none when the stride is 2), the text ending after the last.
bool ReadPairs(const char* text, int stride, char separator, std::uint64_t& key) {
  // Checks run left to right and stop at the first misfit, so short text is never read past its
  // terminator. The first pair ends up highest: "02:5C:B1:12:34:56" gives 0x025CB1123456.
  key = 0;
  for (int i = 0; i < 6; ++i) {
    const char* pair = text + i * stride;
    const int high = HexDigit(pair[0]);
    const int low = high < 0 ? -1 : HexDigit(pair[1]);
    if (low < 0) return false;
    const char after = pair[2];
    if (i == 5 ? after != '\0' : stride == 3 && after != separator) return false;
    key = key << 8 | static_cast<std::uint64_t>(high << 4 | low);
  }
  return true;
}

}  // namespace

bool MacKey(const char* text, std::uint64_t& key) { return ReadPairs(text, 3, ':', key); }

bool TypedMacKey(const char* text, std::uint64_t& key) {
  const std::size_t length = std::strlen(text);
  if (length == 12) return ReadPairs(text, 2, '\0', key);
  // The character at index 2 becomes the separator for the whole text, so a mix of ':' and '-' is
  // refused.
  if (length != 17 || (text[2] != ':' && text[2] != '-')) return false;
  return ReadPairs(text, 3, text[2], key);
}

void MacText(std::uint64_t key, char (&out)[18]) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 6; ++i) {
    // Shifts run from 40 down to 0, so bits above the low 48 are ignored.
    const unsigned byte = static_cast<unsigned>(key >> (40 - 8 * i) & 0xFF);
    out[i * 3] = kHex[byte >> 4];
    out[i * 3 + 1] = kHex[byte & 15];
    out[i * 3 + 2] = i == 5 ? '\0' : ':';
  }
}

std::string MacText(std::uint64_t key) {
  char text[18];
  MacText(key, text);
  return text;
}

bool Ipv4Value(const char* text, std::uint32_t& value) {
  value = 0;
  for (int part = 0; part < 4; ++part) {
    unsigned byte = 0;
    int digits = 0;
    // Taking up to four digits lets "1234" be seen as too long, while the sum stays small. Leading
    // zeros count as decimal: "010" is 10.
    for (; *text >= '0' && *text <= '9' && digits < 4; ++text, ++digits)
      byte = byte * 10 + static_cast<unsigned>(*text - '0');
    if (digits == 0 || digits > 3 || byte > 255) return false;
    if (*text != (part == 3 ? '\0' : '.')) return false;
    if (part < 3) ++text;
    value = value << 8 | byte;
  }
  return true;
}

std::string Ipv4Text(std::uint32_t v) {
  return std::to_string(v >> 24) + "." + std::to_string(v >> 16 & 0xFF) + "." +
         std::to_string(v >> 8 & 0xFF) + "." + std::to_string(v & 0xFF);
}

std::string Ipv6Text(const std::array<std::uint8_t, 16>& address) {
  // Starts empty, so a failed inet_ntop gives an empty string.
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, address.data(), text, sizeof text);
  return text;
}

}  // namespace quillan::inventory
