#include "json_text.h"

namespace quillan::cli {
namespace {
constexpr char kHex[] = "0123456789abcdef";
}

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
    } else {
      // Control characters, DEL and bytes of other encodings: \u00XX, the
      // byte read as Latin-1, so any byte string round-trips.
      const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0x0F]};
      out.Append(escape, sizeof escape);
    }
  }
  out.Put('"');
}

void AppendJsonMember(OutputBuffer& out, const char* name, const char* value,
                      bool first) {
  if (!first) out.Put(',');
  AppendJsonString(out, name);
  out.Put(':');
  AppendJsonString(out, value);
}

}  // namespace quillan::cli
