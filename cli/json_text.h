// JSON string literals. Texts that reach JSON output (adapter names, file
// paths) can hold any byte, so everything outside printable ASCII is escaped
// and the result is always valid JSON in plain ASCII.
#pragma once

#include <string>
#include <vector>

#include "output_buffer.h"

namespace quillan::cli {

// `text` as a quoted, escaped JSON string.
void AppendJsonString(OutputBuffer& out, const char* text);

// `"name":"value"` with the value escaped, or `"name":null` for a value
// that is missing (nullptr); `first` leaves out the comma.
void AppendJsonMember(OutputBuffer& out, const char* name, const char* value,
                      bool first = false);

// `"name":["a","b"]`, each escaped; `[]` for none.
void AppendJsonStrings(OutputBuffer& out, const char* name, const std::vector<std::string>& texts,
                       bool first = false);

// `"name":123` for a text of decimal digits, `"name":null` for anything else
// (a placeholder such as "--" for a port that a frame does not carry).
void AppendJsonNumber(OutputBuffer& out, const char* name, const char* digits,
                      bool first = false);

}  // namespace quillan::cli
