#include "utf8_text.h"

#include <algorithm>

namespace quillan::text {
namespace {

// The length at `i` of `s`: 1 for ASCII, else as Utf8SequenceLength. A
// std::string ends in a NUL, so the read stops within it.
int LengthAt(const std::string& s, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.c_str()) + i;
  return *p < 0x80 ? 1 : Utf8SequenceLength(p);
}

}  // namespace

int Utf8SequenceLength(const unsigned char* p) {
  struct Lead {
    unsigned char first, last;  // the lead byte's range
    int length;
    unsigned char secondMin, secondMax;  // what the second byte may be
  };
  static constexpr Lead kLeads[] = {
      {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
      {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F},
      {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
      {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
  };
  for (const Lead& l : kLeads) {
    if (p[0] < l.first || p[0] > l.last) continue;
    if (p[1] < l.secondMin || p[1] > l.secondMax) return 0;
    for (int i = 2; i < l.length; ++i)
      if ((p[i] & 0xC0) != 0x80) return 0;
    return l.length;
  }
  return 0;
}

std::string ValidUtf8(const std::string& text) {
  // Names and addresses are nearly always ASCII: copied as they are.
  const auto wide = std::find_if(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  if (wide == text.end()) return text;
  std::string out(text.begin(), wide);
  out.reserve(text.size());
  for (std::size_t i = out.size(); i < text.size();) {
    const int n = LengthAt(text, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(text, i, static_cast<std::size_t>(n));
      i += static_cast<std::size_t>(n);
    }
  }
  return out;
}

bool WellFormedText(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\0') return false;
    const int n = LengthAt(text, i);
    if (n == 0) return false;
    i += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace quillan::text
