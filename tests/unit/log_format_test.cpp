/*
 * Checks, byte for byte, the text of log entries, of the start line and of the log file's path.
 * One fixed ARP record is formatted first and its text is then handed on to be stamped, so the
 * second step is tested on what the first yields. Stamping puts the time in front, turns each line
 * feed into CR LF and adds an empty line. Where a length limit matters, memory is filled with 0x7F
 * beforehand, so that a write past the given size shows.
 */
#include "log_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace quillan {
namespace {

PacketSummary ArpRecord() {
  PacketSummary r{};
  std::snprintf(r.id, sizeof r.id, "3");
  std::snprintf(r.totalPacket, sizeof r.totalPacket, "3");
  std::snprintf(r.protocol, sizeof r.protocol, "ARP");
  std::snprintf(r.srcMac, sizeof r.srcMac, "0A:1B:2C:3D:4E:5F");
  std::snprintf(r.srcIp, sizeof r.srcIp, "192.168.1.57");
  std::snprintf(r.srcPort, sizeof r.srcPort, "--");
  std::snprintf(r.dstMac, sizeof r.dstMac, "FF:FF:FF:FF:FF:FF");
  std::snprintf(r.dstIp, sizeof r.dstIp, "192.168.1.1");
  std::snprintf(r.dstPort, sizeof r.dstPort, "--");
  return r;
}

const LogTime kTime{2015, 3, 12, 9, 41, 9};

// The source port's text "--" is followed at once by the arrow "->", so the two read as "--->" in
// the expected line.
TEST(LogFormat, ArpEntryRunsThePortsIntoTheArrow) {
  char text[256];
  FormatArpEntry(text, sizeof text, ArpRecord());
  EXPECT_STREQ(
      "ID:3,TotalPacket:3,Protocol:ARP\n"
      "Src:0A:1B:2C:3D:4E:5F,192.168.1.57:--->Dest:FF:FF:FF:FF:FF:FF,192.168.1.1:--\n",
      text);
}

TEST(LogFormat, StampedArpEntryEndsWithAnEmptyLineInCrLf) {
  char entry[256];
  FormatArpEntry(entry, sizeof entry, ArpRecord());
  char line[512];
  const std::size_t n = FormatStampedEntry(line, sizeof line, kTime, entry);
  const std::string want =
      "2015-03-12 09:41:09 ID:3,TotalPacket:3,Protocol:ARP\r\n"
      "Src:0A:1B:2C:3D:4E:5F,192.168.1.57:--->Dest:FF:FF:FF:FF:FF:FF,192.168.1.1:--\r\n"
      "\r\n";
  // Building the string from n bytes tests the returned length too: a count that took in the
  // terminator would add a NUL and fail the comparison.
  EXPECT_EQ(want, std::string(line, n));
}

TEST(LogFormat, RefreshMarkerAndStartLine) {
  char line[256];
  std::size_t n = FormatStampedEntry(line, sizeof line, {2015, 3, 12, 9, 42, 30},
                                     kRefreshMarker);
  EXPECT_EQ(
      "2015-03-12 09:42:30 ------------------ Refresh, restart to find "
      "------------------\r\n\r\n",
      std::string(line, n));
  // The start line ends with a single CR LF, without the empty line that closes a stamped entry.
  n = FormatStartLine(line, sizeof line, {2015, 3, 12, 9, 41, 7});
  EXPECT_EQ("2015-03-12 09:41:07 Ver 1.0.7 Start\r\n", std::string(line, n));
}

TEST(LogFormat, UnknownTimeIsStampedWithMinusOnes) {
  char line[128];
  // The minus sign takes one place of the zero-padded width: the year in four places becomes
  // "-001", the other fields in two become "-1".
  const std::size_t n = FormatStampedEntry(line, sizeof line, {-1, -1, -1, -1, -1, -1}, "x\n");
  EXPECT_EQ("-001--1--1 -1:-1:-1 x\r\n\r\n", std::string(line, n));
}

TEST(LogFormat, LongTextIsCutToTheBufferNeverPastIt) {
  const std::string text(400, 'a');
  char line[64];
  std::memset(line, 0x7F, sizeof line);
  // The size passed is 60 although the array has 64 bytes, so line[60] is the first byte that must
  // keep its fill. The result stays below 60 because the terminator needs a place as well.
  const std::size_t n = FormatStampedEntry(line, 60, kTime, text.c_str());
  EXPECT_LT(n, 60u);
  EXPECT_EQ('\0', line[n]);
  EXPECT_EQ(0x7F, line[60]);
}

TEST(LogFormat, CurrentTimeIsAPlausibleCalendarTime) {
  const LogTime t = CurrentLogTime();
  EXPECT_GE(t.year, 2020);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_GE(t.day, 1);
  EXPECT_LE(t.day, 31);
  EXPECT_LE(t.hour, 23);
}

struct PathCase {
  const char* name;
  std::size_t directoryLength;  // 0 with `missing`: no directory at all
  bool missing;
  bool opens;
  std::string want;  // with "D" standing for the directory
};

class LogPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(LogPathTest, BuildsThePathInsideTheBuffer) {
  const PathCase& c = GetParam();
  const std::string dir(c.directoryLength, 'd');
  char path[kLogPathBytes + 8];
  std::memset(path, 0x7F, sizeof path);
  // The buffer is the front part of path; the eight bytes behind it must still hold 0x7F after the
  // call.
  char(&buffer)[kLogPathBytes] = *reinterpret_cast<char(*)[kLogPathBytes]>(path);
  EXPECT_EQ(c.opens, BuildLogPath(buffer, c.missing ? nullptr : dir.c_str(), '\\'));
  std::string want = c.want;
  // Only the first capital D is replaced, which is enough because the file name has none. A row
  // without one is compared as it stands.
  if (const auto at = want.find('D'); at != std::string::npos) want.replace(at, 1, dir);
  EXPECT_EQ(want, std::string(path));
  for (std::size_t i = kLogPathBytes; i < sizeof path; ++i) EXPECT_EQ(0x7F, path[i]);
}

// The separator and name take 12 characters and the terminator one, so 512 - 13 = 499 is the
// longest directory that still gets its file name. At 511 the directory fits but the name does
// not, and the path comes back empty. At 512 the directory itself does not fit and is dropped as
// if there were none.
INSTANTIATE_TEST_SUITE_P(
    Directories, LogPathTest,
    ::testing::Values(
        PathCase{"Ordinary", 10, false, true, "D\\Quillan.log"},
        PathCase{"NoDirectory", 0, true, true, "\\Quillan.log"},
        PathCase{"LongestThatFits", 512 - 13, false, true, "D\\Quillan.log"},
        PathCase{"DirectoryFitsButNotTheName", 511, false, false, ""},
        PathCase{"DirectoryDoesNotFit", 512, false, true, "\\Quillan.log"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillan
