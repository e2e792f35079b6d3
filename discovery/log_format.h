// Line formats of the activity log. Lines are composed whole, with CR LF line
// ends on every platform, so that one write puts one whole line in the file.
#pragma once

#include <cstddef>
#include <ctime>

#include "packet_summary.h"

namespace quillan {

// Local time to the second; every number is -1 when the clock cannot be
// converted to local calendar time.
struct LogTime {
  int year, month, day, hour, minute, second;
};
LogTime CurrentLogTime();
LogTime LogTimeOf(std::time_t now);

inline constexpr char kRefreshMarker[] =
    "------------------ Refresh, restart to find ------------------\n";

// Entry text of an ARP frame (two lines, each ending in "\n").
std::size_t FormatArpEntry(char* out, std::size_t size, const PacketSummary& r);

// "YYYY-MM-DD hh:mm:ss Ver VERSION Start" and CR LF, VERSION the project's.
std::size_t FormatStartLine(char* out, std::size_t size, const LogTime& t);

// The stamp, a blank, the entry text and a line end; every "\n" of the result
// becomes CR LF. Returns the length written (the text is cut to fit `size`).
std::size_t FormatStampedEntry(char* out, std::size_t size, const LogTime& t,
                               const char* text);

// Fills `path` (zeroed first) with the directory, a separator and
// "Quillan.log". A missing directory, or one that does not fit with its
// terminator, gives the file name behind the separator alone. Returns false
// (with `path` empty) when the directory fits but the whole path does not:
// the log is then not opened rather than opened under a cut-off name.
inline constexpr std::size_t kLogPathBytes = 512;
bool BuildLogPath(char (&path)[kLogPathBytes], const char* directory,
                  char separator);

}  // namespace quillan
