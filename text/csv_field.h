// CSV as every export and command writes it, so that a file is the same
// whoever made it.
#pragma once

#include <string>

namespace quillan::text {

// An RFC 4180 field: in quotes, its quotes doubled, when it holds a comma,
// a quote or a line end. Bytes that are not UTF-8 become U+FFFD, and a
// field that a spreadsheet would run as a formula (= + - @ first) is
// prefixed with a single quote: stored names may come from anyone.
std::string CsvField(const std::string& text);

}  // namespace quillan::text
