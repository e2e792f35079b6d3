#include "json_text.h"

#include <cstring>

#include "utf8_text.h"

namespace quillan::cli {
namespace {
constexpr char kHex[] = "0123456789abcdef";
constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
}  // namespace

// The length of the well-formed UTF-8 sequence at `p` (2 to 4 bytes, no
// overlong form, no surrogate, nothing above U+10FFFF), or 0.
void AppendJsonString(OutputBuffer& out, const char* text) {
  out.Put('"');
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
       *p != 0; ++p) {
    const unsigned char c = *p;
    if (c == '"' || c == '\\') {
      out.Put('\\');
      out.Put(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.Put(static_cast<char>(c));
    } else if (c < 0x80) {
      // Control characters and DEL.
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
      out.Append(escape, sizeof escape);
    } else if (const int length = text::Utf8SequenceLength(p)) {
      out.Append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
      p += length - 1;
    } else {
      // A byte of another encoding: JSON text is UTF-8.
      out.Append(kReplacement, 3);
    }
  }
  out.Put('"');
}

namespace {
void AppendName(OutputBuffer& out, const char* name, bool first) {
  if (!first) out.Put(',');
  AppendJsonString(out, name);
  out.Put(':');
}
}  // namespace

void AppendJsonMember(OutputBuffer& out, const char* name, const char* value,
                      bool first) {
  AppendName(out, name, first);
  if (value == nullptr)
    out.Append("null", 4);
  else
    AppendJsonString(out, value);
}

void AppendJsonStrings(OutputBuffer& out, const char* name, const std::vector<std::string>& texts,
                       bool first) {
  AppendName(out, name, first);
  out.Put('[');
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out.Put(',');
    AppendJsonString(out, texts[i].c_str());
  }
  out.Put(']');
}

void AppendJsonNumber(OutputBuffer& out, const char* name, const char* digits,
                      bool first) {
  AppendName(out, name, first);
  const std::size_t length = std::strlen(digits);
  const bool number = length > 0 && std::strspn(digits, "0123456789") == length &&
                      (digits[0] != '0' || length == 1);
  if (number)
    out.Append(digits, length);
  else
    out.Append("null", 4);
}

}  // namespace quillan::cli
