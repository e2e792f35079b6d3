// Copying one payload from the launcher's own file into its payload file and
// taking hold of the result for the start.
#pragma once

#include <cstdio>

#include "launcher_system.h"

namespace quillan::launcher {

// Copies everything from the own file's current position to its end into
// `writer`, 512 bytes at a time through the start of `work`, and stops at the
// first read that returns nothing.
void CopyToEnd(std::FILE* own, PayloadFile* writer, unsigned char* work, LauncherSystem& system);

// Ends the writing of `writer` and holds the file at `path` for the start. The
// held file is the one to start only when it is, byte for byte, the own file
// from `offset` to its end; otherwise (someone changed or replaced it between
// the writer and the hold, or a write fell short) it is released and nullptr
// returned. Uses the first 1024 bytes of `work`.
PayloadFile* HoldVerified(std::FILE* own, long offset, PayloadFile* writer, const char* path,
                          unsigned char* work, LauncherSystem& system);

}  // namespace quillan::launcher
