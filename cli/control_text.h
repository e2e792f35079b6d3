// Stored values on a line of text: an inventory can be shared, and its
// values written by another watcher or program, so nothing in them may end a
// line, split a column or reach a terminal as a command.
#pragma once

#include <string>

#include "output_buffer.h"

namespace quillan::cli {

// True when `text` is well-formed UTF-8 without control characters (C0,
// DEL, C1): a name that shows as it is everywhere.
bool IsPlainText(const std::string& text);

// `text` with a backslash written as \\, tab, line feed and carriage return
// as \t, \n and \r, and every other control character, and every byte that
// is not part of well-formed UTF-8, as \xHH per byte.
void AppendEscaped(OutputBuffer& out, const char* text);

}  // namespace quillan::cli
