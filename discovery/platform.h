// The few services the engine needs from the operating system; each platform
// folder implements them in its own files.
#pragma once

#include <cstddef>
#include <ctime>

namespace quillan {

// Local calendar time of `now`; false when it cannot be converted.
bool LocalCalendarTime(std::time_t now, std::tm& out);

// The process's current directory into `out` (NUL-terminated); false when it
// cannot be obtained or does not fit in `size` bytes.
bool CurrentDirectory(char* out, std::size_t size);

// Separator between a directory and a file name.
char PathSeparator();

}  // namespace quillan
