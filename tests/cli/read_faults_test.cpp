// Files that cannot be read, or not to the end: a message that names the
// cause, exit code 1, and whatever was read before the fault still printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_file.h"
#include "frame_builder.h"
#include "quillan_binary.h"

namespace quillan::test {
namespace {

const Mac kRg73 = ParseMac("02:5C:B1:20:05:00");
const Mac kVt300 = ParseMac("02:5C:B1:04:00:7F");

std::vector<Bytes> ThreeArpFrames() {
  return {ArpFrame(kRg73, ParseIpv4("10.0.0.1"), ParseIpv4("10.0.0.9")),
          ArpFrame(kVt300, ParseIpv4("10.0.0.2"), ParseIpv4("10.0.0.9")),
          ArpFrame(kRg73, ParseIpv4("10.0.0.3"), ParseIpv4("10.0.0.9"))};
}

struct CutCase {
  const char* what;
  std::vector<std::string> options;
  long bytesCut;        // from the end of a file of three 60-byte frames
  const char* out;
  const char* message;  // part of what standard error says
};

const CutCase kCutCases[] = {
    {"inside the last frame", {}, 10, "0\tARP\t10.0.0.1\n1\tARP\t10.0.0.2\n",
     "read error after 2 frames: truncated dump file"},
    {"inside the last record header", {}, 60 + 10, "0\tARP\t10.0.0.1\n1\tARP\t10.0.0.2\n",
     "read error after 2 frames: truncated dump file"},
    {"devices before the fault", {"--devices"}, 10,
     "02:5C:B1:20:05:00\tRG73\t10.0.0.1\t-\n02:5C:B1:04:00:7F\tVT300\t10.0.0.2\t-\n",
     "read error after 2 frames"},
};

TEST(ReadFaults, FileCutShortKeepsWhatWasReadAndFails) {
  for (const CutCase& c : kCutCases) {
    SCOPED_TRACE(c.what);
    const std::string path = ScratchPath("cut.pcap");
    WriteCaptureFile(path, ThreeArpFrames());
    CutFile(path, FileSize(path) - c.bytesCut);

    std::vector<std::string> args = {"read", path};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = RunQuillan(args);
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ(c.out, r.out);
    EXPECT_NE(std::string::npos, r.err.find("quillan: " + path + ": " + c.message)) << r.err;
  }
}

struct OpenCase {
  const char* what;
  bool exists;
  std::string content;  // of the file when it exists
  const char* cause;
};

const OpenCase kOpenCases[] = {
    {"missing", false, "", "No such file or directory"},
    {"text", true, "MAC\tMODEL\tIP\n02:5C:B1:20:05:00\tRG73\t10.0.0.1\n",
     "unknown file format"},
    {"empty", true, "", "truncated dump file; tried to read 4 file header bytes, only got 0"},
};

TEST(ReadFaults, FileThatIsNoCaptureIsNamedWithTheCause) {
  for (const OpenCase& c : kOpenCases) {
    SCOPED_TRACE(c.what);
    const std::string path = ScratchPath(std::string("not-a-capture-") + c.what);
    if (c.exists) WriteWholeFile(path, c.content);
    const ProcessResult r = RunQuillan({"read", path});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_EQ("", r.out);
    EXPECT_EQ("quillan: Cannot open a record file: " + path + ": " + c.cause + "\n", r.err);
  }
}

}  // namespace
}  // namespace quillan::test
