#include "log_format.h"

#include "platform.h"
#include "quillan_version.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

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

// Appends texts into a buffer the way snprintf fills it: cut to fit, always
// terminated when there is room for the terminator, and counting the length
// the whole text would have. The ARP entry is composed for every ARP frame a
// scan sees, so it avoids the format parser.
class TextAppender {
 public:
  TextAppender(char* out, std::size_t size) : out_(out), size_(size) {}

  void Add(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
      if (length_ + 1 < size_) out_[length_] = *p;
      ++length_;
    }
  }

  // Terminates the text; returns the length written.
  std::size_t Finish() {
    if (size_ == 0) return 0;
    const std::size_t written = length_ < size_ ? length_ : size_ - 1;
    out_[written] = '\0';
    return written;
  }

 private:
  char* out_;
  std::size_t size_;
  std::size_t length_ = 0;
};

}  // namespace

LogTime CurrentLogTime() { return LogTimeOf(std::time(nullptr)); }

LogTime LogTimeOf(std::time_t now) {
  std::tm tm{};
  if (now == static_cast<std::time_t>(-1) || !LocalCalendarTime(now, tm))
    return {-1, -1, -1, -1, -1, -1};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
          tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::size_t FormatArpEntry(char* out, std::size_t size, const PacketSummary& r) {
  // "ID:%s,TotalPacket:%s,Protocol:%s\nSrc:%s,%s:%s->Dest:%s,%s:%s\n"
  TextAppender text(out, size);
  for (const char* piece :
       {"ID:", r.id, ",TotalPacket:", r.totalPacket, ",Protocol:", r.protocol, "\nSrc:",
        r.srcMac, ",", r.srcIp, ":", r.srcPort, "->Dest:", r.dstMac, ",", r.dstIp, ":",
        r.dstPort, "\n"})
    text.Add(piece);
  return text.Finish();
}

std::size_t FormatStartLine(char* out, std::size_t size, const LogTime& t) {
  char line[96];
  std::snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d Ver " QUILLAN_VERSION " Start\n",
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
