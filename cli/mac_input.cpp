#include "mac_input.h"

#include <cstring>

namespace quillan::cli {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace

bool NormalizeMac(const char* input, char (&out)[kMacTextLength + 1]) {
  const std::size_t length = std::strlen(input);
  std::size_t stride = 0;  // characters from one pair to the next
  char separator = '\0';
  if (length == 12) {
    stride = 2;
  } else if (length == kMacTextLength && (input[2] == ':' || input[2] == '-')) {
    stride = 3;
    separator = input[2];
  } else {
    return false;
  }
  for (int pair = 0; pair < 6; ++pair) {
    const char* p = input + pair * stride;
    const int high = HexValue(p[0]);
    const int low = HexValue(p[1]);
    if (high < 0 || low < 0) return false;
    if (separator != '\0' && pair < 5 && p[2] != separator) return false;
    out[pair * 3] = kUpperHex[high];
    out[pair * 3 + 1] = kUpperHex[low];
    out[pair * 3 + 2] = ':';
  }
  out[kMacTextLength] = '\0';
  return true;
}

}  // namespace quillan::cli
