// The test libraries say where they were loaded from: each appends one line,
// "loaded <its own path>", to the file that QUILLAN_TEST_LIBRARY_RECORD names
// (nothing without it). A test reads the file to tell a proper copy from a
// planted one, and a missing line from a library that never ran. The capture
// library adds a line for each adapter it opens, saying how.
#pragma once

#include <windows.h>

#include <string>

namespace quillan::test {

void RecordLoad(HMODULE self);
// Appends `line` and CR LF to the record.
void RecordLine(const std::string& line);

}  // namespace quillan::test
