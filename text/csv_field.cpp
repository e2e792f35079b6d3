/*
 * Repairs the bytes, then adds the formula prefix, then quotes, so the prefix lands inside the
 * quotes: =a,b becomes "'=a,b".
 */
#include "csv_field.h"

#include "utf8_text.h"

namespace quillan::text {

std::string CsvField(const std::string& raw) {
  std::string text = ValidUtf8(raw);
  if (!text.empty() && std::string("=+-@").find(text[0]) != std::string::npos)
    text.insert(text.begin(), '\'');
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace quillan::text
