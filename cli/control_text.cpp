#include "control_text.h"

#include "json_text.h"
#include "utf8_text.h"

namespace quillan::cli {
namespace {

struct Escape {
  unsigned char byte;
  char letter;
};
constexpr Escape kNamedEscapes[] = {{'\\', '\\'}, {'\t', 't'}, {'\n', 'n'}, {'\r', 'r'}};

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// C1 controls (U+0080 to U+009F) in UTF-8: C2 80 to C2 9F.
bool IsC1(const unsigned char* p) { return p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F; }

void PutHex(OutputBuffer& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 0x0F]};
  out.Append(escape, sizeof escape);
}

}  // namespace

bool IsPlainText(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      if (IsControl(*p)) return false;  // the NUL of a text that holds one, too
      ++p;
      continue;
    }
    const int length = text::Utf8SequenceLength(p);
    if (length == 0 || IsC1(p)) return false;
    p += length;
  }
  return true;
}

void AppendEscaped(OutputBuffer& out, const char* text) {
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    if (*p >= 0x80) {
      const int length = text::Utf8SequenceLength(p);
      if (length == 0 || IsC1(p)) {
        for (int i = 0; i < (length == 0 ? 1 : length); ++i) PutHex(out, *p++);
      } else {
        out.Append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
        p += length;
      }
      continue;
    }
    const Escape* named = nullptr;
    for (const Escape& e : kNamedEscapes)
      if (e.byte == *p) named = &e;
    if (named != nullptr) {
      out.Put('\\');
      out.Put(named->letter);
    } else if (IsControl(*p)) {
      PutHex(out, *p);
    } else {
      out.Put(static_cast<char>(*p));
    }
    ++p;
  }
}

}  // namespace quillan::cli
