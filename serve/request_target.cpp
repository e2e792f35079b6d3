/*
 * Splits a request's target at '?', '&' and '=' as they arrived and only then decodes each piece,
 * so that an encoded separator stays part of the name, value or path it is in.
 */
#include "request_target.h"

namespace quillan::serve {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' not followed by two hex digits stays as it is.
std::string Decode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plusIsSpace) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      // "%3A" gives 3 * 16 + 10 = 58, a ':'. The decoded byte is not read again: "%2541" becomes
      // "%41".
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

WebRequest ParseRequestTarget(std::string_view target) {
  WebRequest request;
  const std::size_t mark = target.find('?');
  request.path = Decode(target.substr(0, mark), false);
  if (mark == std::string_view::npos) return request;
  std::string_view query = target.substr(mark + 1);
  while (!query.empty()) {
    const std::size_t end = query.find('&');
    const std::string_view pair = query.substr(0, end);
    // After the last pair, or a closing '&', the rest is empty and the loop ends.
    query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
    if (pair.empty()) continue;
    const std::size_t equals = pair.find('=');
    // Without an '=', `equals` is npos: the whole pair is the name and its value is empty.
    std::string name = Decode(pair.substr(0, equals), true);
    std::string value =
        equals == std::string_view::npos ? std::string() : Decode(pair.substr(equals + 1), true);
    request.query.emplace(std::move(name), std::move(value));  // the first of a name stays
  }
  return request;
}

}  // namespace quillan::serve
