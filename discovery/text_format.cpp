#include "text_format.h"

#include <array>
#include <bit>
#include <cstring>

namespace quillan::text {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// "%02X:" of each byte value, padded to four bytes for whole-word copies.
constexpr std::array<std::array<char, 4>, 256> MakeHexOctets() {
  std::array<std::array<char, 4>, 256> table{};
  for (int v = 0; v < 256; ++v) table[v] = {kHexDigits[v >> 4], kHexDigits[v & 0x0F], ':', '\0'};
  return table;
}
constexpr std::array<std::array<char, 4>, 256> kHexOctets = MakeHexOctets();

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

// "00" "01" ... "99": two decimal digits per step.
constexpr std::array<char, 200> MakeDigitPairs() {
  std::array<char, 200> pairs{};
  for (int v = 0; v < 100; ++v) {
    pairs[v * 2] = static_cast<char>('0' + v / 10);
    pairs[v * 2 + 1] = static_cast<char>('0' + v % 10);
  }
  return pairs;
}
constexpr std::array<char, 200> kDigitPairArray = MakeDigitPairs();
constexpr const char* kDigitPairs = kDigitPairArray.data();

constexpr std::uint32_t kPowersOf10[] = {1,         10,         100,       1'000,
                                         10'000,    100'000,    1'000'000, 10'000'000,
                                         100'000'000, 1'000'000'000};

}  // namespace

// Each writer loads its source bytes first and then only stores into `out`,
// in pieces that are never read back: a char pointer may alias anything, so
// interleaved loads would be repeated after every store, and a text composed
// in a buffer and copied out whole stalls on reading back the small stores.
void WriteMac(char* out, const std::uint8_t* bytes) {
  std::uint8_t b[6];
  std::memcpy(b, bytes, sizeof b);
  // "XX:" and one byte that the next octet's copy overwrites.
  for (int i = 0; i < 5; ++i) std::memcpy(out + i * 3, kHexOctets[b[i]].data(), 4);
  std::memcpy(out + 15, kHexOctets[b[5]].data(), 2);
  out[17] = '\0';
}

void WriteIpv4(char* out, const std::uint8_t* bytes) {
  std::uint8_t b[4];
  std::memcpy(b, bytes, sizeof b);
  // Three digit bytes per octet (zeros behind a shorter number); the dot or
  // the final NUL goes right behind the digits. At most 16 bytes are written.
  char* p = out;
  for (int i = 0; i < 3; ++i) {
    const OctetText& t = kOctetTexts[b[i]];
    std::memcpy(p, t.digits, 3);
    p[t.length] = '.';
    p += t.length + 1;
  }
  const OctetText& last = kOctetTexts[b[3]];
  std::memcpy(p, last.digits, 3);
  p[last.length] = '\0';
}

void WriteDecimal(char* out, std::uint32_t value) {
  // Fields hold nine digits; no caller passes more, and a larger value is
  // shown as the largest that fits rather than overrunning the field.
  if (value > 999'999'999u) value = 999'999'999u;
  // Number of digits from the number of bits: 1233/4096 is just above
  // log10(2), so `guess` is the digit count or one more. Setting the lowest
  // bit changes neither (powers of ten from 10 on are even) and gives 0 its
  // one digit.
  const std::uint32_t odd = value | 1u;
  const int guess = (std::bit_width(odd) * 1233 >> 12) + 1;
  const std::size_t n = static_cast<std::size_t>(guess - (odd < kPowersOf10[guess - 1]));
  // Digits from the last, straight into the field: four at a time, whose two
  // pairs do not wait on each other, then the rest two at a time.
  char* p = out + n;
  *p = '\0';
  while (value >= 10'000) {
    const std::uint32_t four = value % 10'000;
    value /= 10'000;
    p -= 4;
    std::memcpy(p, kDigitPairs + four / 100 * 2, 2);
    std::memcpy(p + 2, kDigitPairs + four % 100 * 2, 2);
  }
  if (value >= 100) {
    p -= 2;
    std::memcpy(p, kDigitPairs + value % 100 * 2, 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, kDigitPairs + value * 2, 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
}

}  // namespace quillan::text
