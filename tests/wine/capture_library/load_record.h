// The test libraries say where they were loaded from: each appends one line,
// "loaded <its own path>", to the file that QUILLAN_TEST_LIBRARY_RECORD names
// (nothing without it). A test reads the file to tell a proper copy from a
// planted one, and a missing line from a library that never ran.
#pragma once

#include <windows.h>

namespace quillan::test {

void RecordLoad(HMODULE self);

}  // namespace quillan::test
