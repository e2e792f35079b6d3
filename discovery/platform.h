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

// True when the capture library's adapter `name` is a network interface of
// the system rather than one of the library's pseudo-devices.
bool IsSystemInterface(const char* name);

// The capture library's flag of an adapter that is up (PCAP_IF_UP).
inline constexpr unsigned kAdapterUpFlag = 0x00000002;

}  // namespace quillan
