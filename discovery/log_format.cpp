#include "log_format.h"

#include "platform.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace quillan {
namespace {

// Copies `text` turning each "\n" into CR LF; stops (and terminates) before
// the output would overflow. Returns the length copied.
std::size_t CopyWithCrLf(char* out, std::size_t size, const char* text) {
  std::size_t n = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const bool lf = *p == '\n';
    if (n + (lf ? 2 : 1) >= size) break;
    if (lf) out[n++] = '\r';
    out[n++] = *p;
  }
  out[n] = '\0';
  return n;
}

}  // namespace



LogTime CurrentLogTime() {
  std::tm tm{};
  if (!LocalCalendarTime(std::time(nullptr), tm)) return {-1, -1, -1, -1, -1, -1};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
          tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::size_t FormatArpEntry(char* out, std::size_t size, const PacketSummary& r) {
  const int n = std::snprintf(
      out, size, "ID:%s,TotalPacket:%s,Protocol:%s\nSrc:%s,%s:%s->Dest:%s,%s:%s\n",
      r.id, r.totalPacket, r.protocol, r.srcMac, r.srcIp, r.srcPort, r.dstMac,
      r.dstIp, r.dstPort);
  if (n < 0) return 0;
  return static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1;
}

std::size_t FormatStartLine(char* out, std::size_t size, const LogTime& t) {
  char line[96];
  std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d Ver 1.0.7 Start\n",
                t.year, t.month, t.day, t.hour, t.minute, t.second);
  return CopyWithCrLf(out, size, line);
}

std::size_t FormatStampedEntry(char* out, std::size_t size, const LogTime& t,
                               const char* text) {
  char stamp[64];
  const int stampLength =
      std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year,
                    t.month, t.day, t.hour, t.minute, t.second);
  std::size_t n = CopyWithCrLf(out, size, stamp);
  if (static_cast<std::size_t>(stampLength) != n) return n;
  n += CopyWithCrLf(out + n, size - n, text);
  n += CopyWithCrLf(out + n, size - n, "\n");
  return n;
}

bool BuildLogPath(char (&path)[kLogPathBytes], const char* directory,
                  char separator) {
  static constexpr char kFileName[] = "Quillan.log";
  std::memset(path, 0, sizeof path);
  const std::size_t dirLength = directory ? std::strlen(directory) : 0;
  if (dirLength + 1 > sizeof path) {
    // Too long to hold: as if the directory could not be obtained.
    return BuildLogPath(path, nullptr, separator);
  }
  if (dirLength + 1 + sizeof kFileName > sizeof path) return false;
  if (dirLength != 0) std::memcpy(path, directory, dirLength);
  path[dirLength] = separator;
  std::memcpy(path + dirLength + 1, kFileName, sizeof kFileName);
  return true;
}

}  // namespace quillan
