// Message boxes with an OK button only.
#pragma once

#include <windows.h>

namespace quillan {

// A box owned by `owner` (may be null) with `caption`.
int ShowMessage(HWND owner, const char* text, const char* caption);
// A box owned by `owner` without a title of its own: the caption is the
// program's name (ProgramName).
int ShowAppMessage(HWND owner, const char* text);

}  // namespace quillan
