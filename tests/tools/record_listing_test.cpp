// The viewer's listing over capture files that the tests write with the
// capture library itself.
#include "record_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_file.h"
#include "frame_builder.h"

namespace quillan::tools {
namespace {

using test::ArpFrame;
using test::Bytes;
using test::EthernetFrame;
using test::Ipv4Frame;
using test::ParseIpv4;
using test::ParseMac;
using test::Ports;
using test::RarpFrame;

// These two have to stay above the frame table: objects in one source file are initialised in the
// order of their definition, and the table is built from them.
const test::Mac kA = ParseMac("02:5C:B1:20:05:00");
const test::Mac kB = ParseMac("0A:1B:2C:3D:4E:5F");

// Writes `frames` as a capture file of Ethernet frames in a scratch path.
std::string WriteCapture(const std::string& name, const std::vector<Bytes>& frames) {
  const std::string path = test::ScratchPath(name);
  test::WriteCaptureFile(path, frames);
  return path;
}

// One callback as the listing made it: the row number it passed and the column texts of the
// record.
struct Row {
  std::uint32_t number;
  std::vector<std::string> texts;
};

class CollectRows : public RecordRowSink {
 public:
  void AddRow(std::uint32_t row, const PacketSummary& record) override {
    Row r{row, {}};
    // The texts are copied into strings, so a row stays valid after the record behind it has been
    // reused for the next frame.
    for (const char* t : RecordColumnTexts(record)) r.texts.emplace_back(t);
    rows.push_back(r);
  }
  std::vector<Row> rows;
};

// Lists a whole file and also checks that the returned count equals the number of rows delivered.
// A failed open is recorded as a failure, but the listing still runs.
std::vector<Row> ListFile(const std::string& path) {
  RecordFile file;
  EXPECT_TRUE(file.Open(path.c_str())) << path;
  CollectRows sink;
  const std::uint32_t count = ListRecordFrames(file, sink);
  EXPECT_EQ(sink.rows.size(), count);
  return sink.rows;
}

// Tests pick frames from here by index: 0 is ARP, 2 an IP protocol without a name, 3 TCP. The cut
// file test also needs ICMP to stay next to last, so append or reorder with care.
const std::vector<Bytes> kMixedFrames = {
    ArpFrame(kA, ParseIpv4("192.168.1.10"), ParseIpv4("192.168.1.1")),
    RarpFrame(kB),
    Ipv4Frame(kB, kA, 2, ParseIpv4("10.0.0.2"), ParseIpv4("10.0.0.3")),
    Ipv4Frame(kB, kA, 6, ParseIpv4("10.0.0.4"), ParseIpv4("10.0.0.5"), Ports(49152, 80, 20)),
    Ipv4Frame(kB, kA, 17, ParseIpv4("10.0.0.6"), ParseIpv4("10.0.0.7"), Ports(53, 5353)),
    Ipv4Frame(kB, kA, 1, ParseIpv4("10.0.0.8"), ParseIpv4("10.0.0.9")),
    EthernetFrame(kB, kA, 0x86DD, Bytes(40, 0)),
};

// The row number is checked twice, as the argument of the callback and as the first text, since
// both have to start at zero.
TEST(RecordListing, RowsAreNumberedFromZeroWithProtocolAndSourceAddress) {
  struct Want {
    const char* protocol;
    const char* srcIp;
  };
  const Want want[] = {
      {"ARP", "192.168.1.10"},
      {"RARP", "----------"},
      {"unknown IP package", "----------"},
      {"TCP", "10.0.0.4"},
      {"UDP", "10.0.0.6"},
      {"ICMP", "10.0.0.8"},
      {"Unknown Ethernet", "----------"},
  };
  const std::vector<Row> rows = ListFile(WriteCapture("mixed.cap", kMixedFrames));
  ASSERT_EQ(std::size(want), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(i, rows[i].number);
    EXPECT_EQ(std::to_string(i), rows[i].texts[0]);
    EXPECT_EQ(want[i].protocol, rows[i].texts[1]) << i;
    EXPECT_EQ(want[i].srcIp, rows[i].texts[2]) << i;
  }
}

TEST(RecordListing, TheOtherSevenTextsFollowInTheirOrder) {
  const std::vector<Row> rows = ListFile(WriteCapture("tcp.cap", {kMixedFrames[3]}));
  ASSERT_EQ(1u, rows.size());
  const std::vector<std::string>& t = rows[0].texts;
  ASSERT_EQ(kRecordColumns, t.size());
  EXPECT_EQ("02:5C:B1:20:05:00", t[3]);  // srcMac
  EXPECT_EQ("49152", t[4]);              // srcPort
  EXPECT_EQ("10.0.0.5", t[5]);           // dstIp
  EXPECT_EQ("0A:1B:2C:3D:4E:5F", t[6]);  // dstMac
  EXPECT_EQ("80", t[7]);                 // dstPort
  EXPECT_EQ(std::to_string(kMixedFrames[3].size()), t[8]);  // capLen
  // Zero bytes appear as dots in the preview, so they do not end the text early and its length is
  // the full 45.
  EXPECT_EQ(45u, t[9].size());           // preview of bytes 0..44
}

// ARP has addresses but no ports, so only the port columns are dashed. The frame with IP protocol
// 2 does carry addresses, yet the listing shows dashes for them as well.
TEST(RecordListing, PlaceholdersForWhatAFrameDoesNotCarry) {
  const std::vector<Row> rows = ListFile(WriteCapture("arp.cap", {kMixedFrames[0], kMixedFrames[2]}));
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("--", rows[0].texts[4]);
  EXPECT_EQ("192.168.1.1", rows[0].texts[5]);
  EXPECT_EQ("--", rows[0].texts[7]);
  EXPECT_EQ("----------", rows[1].texts[5]);
  EXPECT_EQ("--", rows[1].texts[4]);
}

// The file is still a valid capture and has to open; it just yields no rows.
TEST(RecordListing, AFileWithoutFramesListsNothing) {
  EXPECT_TRUE(ListFile(WriteCapture("empty.cap", {})).empty());
}

// The last frame has 14 + 40 = 54 bytes, so 27 are removed. The reader then fails on the seventh
// frame, and the six rows before it must remain, ending with ICMP.
TEST(RecordListing, AFileCutShortKeepsTheRowsBeforeTheCut) {
  const std::string path = WriteCapture("cut.cap", kMixedFrames);
  // Cut the last frame in half: its record header promises more than is left.
  test::CutFile(path, test::FileSize(path) - static_cast<long>(kMixedFrames.back().size() / 2));
  const std::vector<Row> rows = ListFile(path);
  ASSERT_EQ(kMixedFrames.size() - 1, rows.size());
  EXPECT_EQ("ICMP", rows.back().texts[1]);
}

TEST(RecordListing, ATruncatedFrameDecodesOnlyWhatWasCaptured) {
  // A TCP frame captured without its ports: the ports get the placeholder.
  Bytes frame = kMixedFrames[3];
  // 14 bytes of Ethernet header plus 20 of IPv4 header: both addresses and the protocol are
  // captured, and the data ends right where the ports would begin.
  frame.resize(34);
  const std::vector<Row> rows = ListFile(WriteCapture("short.cap", {frame}));
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("TCP", rows[0].texts[1]);
  EXPECT_EQ("10.0.0.4", rows[0].texts[2]);
  EXPECT_EQ("--", rows[0].texts[4]);
}

TEST(RecordFile, PathsThatAreNoCaptureFileDoNotOpen) {
  const std::string text = test::ScratchPath("notes.cap");
  test::WriteWholeFile(text, "not a capture file\n");
  const std::string missing = test::ScratchPath("missing.cap");
  // A pattern instead of a name, a file that does not exist, a file with other content and a
  // directory.
  for (const std::string& path : {std::string("*.CAP"), missing, text, std::string("/tmp")}) {
    RecordFile file;
    EXPECT_FALSE(file.Open(path.c_str())) << path;
    const std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    // Asking for a frame after a failed open must be harmless and must not report one; a result of
    // 1 would mean that data and length were filled in.
    EXPECT_GT(1, file.Next(data, length)) << path;
  }
}

}  // namespace
}  // namespace quillan::tools
