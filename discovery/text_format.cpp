#include "text_format.h"

#include <array>
#include <cstring>

namespace quillan::text {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Decimal text of 0..255 with its length, so an IPv4 text takes four copies.
struct OctetText {
  char digits[3];
  std::uint8_t length;
};

constexpr std::array<OctetText, 256> MakeOctetTexts() {
  std::array<OctetText, 256> table{};
  for (int v = 0; v < 256; ++v) {
    OctetText& t = table[v];
    if (v >= 100) {
      t.digits[0] = static_cast<char>('0' + v / 100);
      t.digits[1] = static_cast<char>('0' + v / 10 % 10);
      t.digits[2] = static_cast<char>('0' + v % 10);
      t.length = 3;
    } else if (v >= 10) {
      t.digits[0] = static_cast<char>('0' + v / 10);
      t.digits[1] = static_cast<char>('0' + v % 10);
      t.length = 2;
    } else {
      t.digits[0] = static_cast<char>('0' + v);
      t.length = 1;
    }
  }
  return table;
}

constexpr std::array<OctetText, 256> kOctetTexts = MakeOctetTexts();

}  // namespace

void WriteMac(char* out, const std::uint8_t* bytes) {
  for (int i = 0; i < 6; ++i) {
    out[i * 3] = kHexDigits[bytes[i] >> 4];
    out[i * 3 + 1] = kHexDigits[bytes[i] & 0x0F];
    out[i * 3 + 2] = ':';
  }
  out[17] = '\0';
}

void WriteIpv4(char* out, const std::uint8_t* bytes) {
  char* p = out;
  for (int i = 0; i < 4; ++i) {
    const OctetText& t = kOctetTexts[bytes[i]];
    std::memcpy(p, t.digits, 3);
    p += t.length;
    *p++ = '.';
  }
  p[-1] = '\0';
}

void WriteDecimal(char* out, std::uint32_t value) {
  // Fields hold nine digits; no caller passes more, and a larger value is
  // shown as the largest that fits rather than overrunning the field.
  if (value > 999'999'999u) value = 999'999'999u;
  char reversed[10];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  out[n] = '\0';
}

void WriteText(char* out, const char* text, std::size_t lengthWithNul) {
  std::memcpy(out, text, lengthWithNul);
}

}  // namespace quillan::text
