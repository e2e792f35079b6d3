/*
 * Checks how captured bytes become the texts of a packet record. The decoder reads the frame,
 * applies the filter flags as a gate, advances the two counters that the caller keeps between
 * frames and fills the record, with a placeholder for each address or port it cannot give. Most
 * tests build a frame, decode it into a record that already holds other data and compare the
 * texts, so a field that was not written shows up. Later tests cover the variant for capture
 * files, which numbers rows without a filter, and the sender given as numbers next to its texts.
 */
#include "decode_frame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frame_builder.h"

namespace quillan {
namespace {

using test::ArpFrame;
using test::Bytes;
using test::EthernetFrame;
using test::Ipv4Frame;
using test::ParseIpv4;
using test::ParseMac;
using test::Ports;

// In the frames built below the host is the sender and the router the receiver. The Ethernet and
// IPv4 builders take the destination first, so the router comes before the host in their
// arguments.
const test::Mac kHostMac = ParseMac("0A:1B:2C:3D:4E:5F");
const test::Mac kRouterMac = ParseMac("00:11:22:33:44:55");

// The tables below fill this by position: protocol, both addresses, both ports, then both MACs,
// with the source before the destination in each pair.
struct Texts {
  std::string protocol, srcIp, dstIp, srcPort, dstPort, srcMac, dstMac;
};

Texts TextsOf(const PacketSummary& r) {
  return {r.protocol, r.srcIp, r.dstIp, r.srcPort, r.dstPort, r.srcMac, r.dstMac};
}

// Compares field by field, so a failure names the text that differs.
void ExpectTexts(const Texts& want, const PacketSummary& got) {
  const Texts have = TextsOf(got);
  EXPECT_EQ(want.protocol, have.protocol);
  EXPECT_EQ(want.srcIp, have.srcIp);
  EXPECT_EQ(want.dstIp, have.dstIp);
  EXPECT_EQ(want.srcPort, have.srcPort);
  EXPECT_EQ(want.dstPort, have.dstPort);
  EXPECT_EQ(want.srcMac, have.srcMac);
  EXPECT_EQ(want.dstMac, have.dstMac);
}

// Decodes one frame with counters owned by the caller, so that a test can run several frames
// through the same count.
PacketSummary Decode(const Bytes& frame, const FilterSettings& filter,
                     PacketCounters& counters) {
  PacketSummary r;
  std::memset(&r, 0x5A, sizeof r);  // anything left unwritten shows up
  DecodeFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), filter,
              counters, r);
  return r;
}

// Every call starts a new count under the default filter, so the frame is the first of its scan
// and passes.
PacketSummary Decode(const Bytes& frame) {
  PacketCounters counters;
  return Decode(frame, DefaultFilterSettings(), counters);
}

// Every text field of a record holds a terminator inside the field.
void ExpectTerminated(const PacketSummary& r) {
  auto terminated = [](const char* field, std::size_t size) {
    // Searches only within the field's own size; a string function would run on into the next
    // field if the terminator were missing.
    return std::memchr(field, '\0', size) != nullptr;
  };
  EXPECT_TRUE(terminated(r.id, sizeof r.id));
  EXPECT_TRUE(terminated(r.totalPacket, sizeof r.totalPacket));
  EXPECT_TRUE(terminated(r.protocol, sizeof r.protocol));
  EXPECT_TRUE(terminated(r.srcIp, sizeof r.srcIp));
  EXPECT_TRUE(terminated(r.srcMac, sizeof r.srcMac));
  EXPECT_TRUE(terminated(r.srcPort, sizeof r.srcPort));
  EXPECT_TRUE(terminated(r.dstIp, sizeof r.dstIp));
  EXPECT_TRUE(terminated(r.dstMac, sizeof r.dstMac));
  EXPECT_TRUE(terminated(r.dstPort, sizeof r.dstPort));
  EXPECT_TRUE(terminated(r.capLen, sizeof r.capLen));
  EXPECT_TRUE(terminated(r.dataPreview, sizeof r.dataPreview));
}

// The name becomes part of the test's name, so it has to be unique in its table and made of
// letters, digits or underscores.
struct ProtocolCase {
  const char* name;
  Bytes frame;
  Texts want;
};

class ProtocolTableTest : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolTableTest, DecodesTheRowsTexts) {
  const ProtocolCase& c = GetParam();
  const PacketSummary r = Decode(c.frame);
  ExpectTexts(c.want, r);
  ExpectTerminated(r);
  // The defaults let every protocol pass, so no frame of this table may be marked.
  EXPECT_EQ(0, r.filtered);
}

const auto kSrc = ParseIpv4("192.168.1.57");
const auto kDst = ParseIpv4("192.168.1.1");

// Covers each protocol text and the frames that fall through to an unknown one. A VLAN tag is not
// looked through, so the TCP packet inside stays unknown. A value such as 0x002E in the type field
// is an IEEE 802.3 length of 46, not a type, and is unknown too. Frames of unknown kind still show
// both MACs.
INSTANTIATE_TEST_SUITE_P(
    Frames, ProtocolTableTest,
    ::testing::Values(
        ProtocolCase{"ArpRequestToBroadcast",
                     ArpFrame(kHostMac, kSrc, kDst),
                     {"ARP", "192.168.1.57", "192.168.1.1", "--", "--",
                      "0A:1B:2C:3D:4E:5F", "FF:FF:FF:FF:FF:FF"}},
        ProtocolCase{"UdpDhcpPorts",
                     Ipv4Frame(kRouterMac, kHostMac, 17, ParseIpv4("10.0.0.2"),
                               ParseIpv4("255.255.255.255"), Ports(68, 67)),
                     {"UDP", "10.0.0.2", "255.255.255.255", "68", "67",
                      "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ProtocolCase{"TcpHighPorts",
                     Ipv4Frame(kRouterMac, kHostMac, 6, ParseIpv4("1.2.3.4"),
                               ParseIpv4("5.6.7.8"), Ports(65535, 443, 20)),
                     {"TCP", "1.2.3.4", "5.6.7.8", "65535", "443",
                      "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ProtocolCase{"IcmpHasNoPorts",
                     Ipv4Frame(kRouterMac, kHostMac, 1, ParseIpv4("0.0.0.0"),
                               ParseIpv4("127.0.0.1"), Bytes(8, 0)),
                     {"ICMP", "0.0.0.0", "127.0.0.1", "--", "--",
                      "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ProtocolCase{"IpProtocolTwoIsUnknownIp",
                     Ipv4Frame(kRouterMac, kHostMac, 2, kSrc, kDst, Bytes(8, 0)),
                     {"Unknown IP package", "----------", "----------", "--",
                      "--", "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ProtocolCase{"Rarp",
                     test::RarpFrame(kHostMac),
                     {"RARP", "----------", "----------", "--", "--",
                      "0A:1B:2C:3D:4E:5F", "FF:FF:FF:FF:FF:FF"}},
        ProtocolCase{"TypeValue0x0200IsPup",
                     EthernetFrame(kRouterMac, kHostMac, 0x0200, Bytes(46, 1)),
                     {"PUP", "----------", "----------", "--", "--",
                      "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ProtocolCase{"Ipv6IsUnknownEthernet",
                     EthernetFrame(kRouterMac, kHostMac, 0x86DD, Bytes(60, 7)),
                     {"Unknown Ethernet", "----------", "----------", "--", "--",
                      "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ProtocolCase{"VlanTaggedIsUnknownEthernet",
                     EthernetFrame(kRouterMac, kHostMac, 0x8100,
                                   Ipv4Frame(kRouterMac, kHostMac, 6, kSrc, kDst,
                                             Ports(1, 2))),
                     {"Unknown Ethernet", "----------", "----------", "--", "--",
                      "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ProtocolCase{"Ieee8023LengthIsUnknownEthernet",
                     EthernetFrame(kRouterMac, kHostMac, 0x002E, Bytes(46, 0)),
                     {"Unknown Ethernet", "----------", "----------", "--", "--",
                      "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames cut short: each text reads only captured bytes and falls back to its
// placeholder otherwise; nothing stale survives from the previous frame.
struct ShortCase {
  const char* name;
  // A text appears only when its last byte is captured. Counted from 0, the destination MAC ends
  // at byte 5, the source MAC at 11, the type at 13, the IP protocol is byte 23, the addresses end
  // at 29 and 33 and the ports at 35 and 37.
  std::size_t keep;  // captured bytes of a full TCP frame
  Texts want;
};

class ShortFrameTest : public ::testing::TestWithParam<ShortCase> {};

TEST_P(ShortFrameTest, UsesPlaceholdersForMissingBytes) {
  const ShortCase& c = GetParam();
  const Bytes full = Ipv4Frame(kRouterMac, kHostMac, 6, kSrc, kDst, Ports(80, 8080));
  PacketSummary r;
  PacketCounters counters;
  // Decode a complete frame first so stale texts would be visible.
  DecodeFrame(full.data(), static_cast<std::uint32_t>(full.size()),
              DefaultFilterSettings(), counters, r);
  // Same data and same record, but a smaller length: the bytes behind the cut are still in memory,
  // so reading past the given length would yield correct-looking texts and fail the comparison.
  DecodeFrame(full.data(), static_cast<std::uint32_t>(c.keep),
              DefaultFilterSettings(), counters, r);
  ExpectTexts(c.want, r);
  ExpectTerminated(r);
  EXPECT_EQ(std::to_string(c.keep), r.capLen);
}

// The lengths sit around the field ends. With 13 bytes half of the type is missing, so the frame
// is unknown although both MACs are there. With 28 bytes only two of the four source address bytes
// exist, and the whole address becomes dashes instead of a partial one. With 36 bytes the source
// port is complete and the destination port is not.
INSTANTIATE_TEST_SUITE_P(
    Truncated, ShortFrameTest,
    ::testing::Values(
        ShortCase{"Empty", 0,
                  {"Unknown Ethernet", "----------", "----------", "--", "--",
                   "--:--:--:--:--:--", "--:--:--:--:--:--"}},
        ShortCase{"DestinationMacOnly", 6,
                  {"Unknown Ethernet", "----------", "----------", "--", "--",
                   "--:--:--:--:--:--", "00:11:22:33:44:55"}},
        ShortCase{"NoTypeField", 13,
                  {"Unknown Ethernet", "----------", "----------", "--", "--",
                   "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ShortCase{"NoIpProtocolByte", 23,
                  {"Unknown IP package", "----------", "----------", "--", "--",
                   "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ShortCase{"HalfTheSourceAddress", 28,
                  {"TCP", "----------", "----------", "--", "--",
                   "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ShortCase{"SourceAddressOnly", 30,
                  {"TCP", "192.168.1.57", "----------", "--", "--",
                   "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ShortCase{"AddressesAndSourcePort", 36,
                  {"TCP", "192.168.1.57", "192.168.1.1", "80", "--",
                   "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}},
        ShortCase{"Complete", 38,
                  {"TCP", "192.168.1.57", "192.168.1.1", "80", "8080",
                   "0A:1B:2C:3D:4E:5F", "00:11:22:33:44:55"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeFrame, ShortArpFrameHasNoSenderAddress) {
  Bytes arp = ArpFrame(ParseMac("02:5C:B1:20:05:00"), kSrc, kDst);
  // The sender address takes bytes 28 to 31 and the cut keeps bytes 0 to 30, so a single byte is
  // missing. The type is still known, hence the protocol text remains.
  arp.resize(31);  // sender address ends at byte 31
  const PacketSummary r = Decode(arp);
  EXPECT_STREQ("ARP", r.protocol);
  EXPECT_STREQ("----------", r.srcIp);
  EXPECT_STREQ("----------", r.dstIp);
}

// A null pointer overrides the given length: the record reports 0 captured bytes, not 100, and
// nothing is read.
TEST(DecodeFrame, NullFrameDataIsAnEmptyFrame) {
  PacketSummary r;
  PacketCounters counters;
  DecodeFrame(nullptr, 100, DefaultFilterSettings(), counters, r);
  EXPECT_STREQ("Unknown Ethernet", r.protocol);
  EXPECT_STREQ("0", r.capLen);
  ExpectTerminated(r);
}

TEST(DecodeFrame, CapLenIsTheCapturedCountNotTheWireLength) {
  const Bytes frame = Ipv4Frame(kRouterMac, kHostMac, 17, kSrc, kDst, Bytes(1400, 9));
  PacketSummary r;
  PacketCounters counters;
  // Passes 96 bytes of a frame with 14 + 20 + 1400, so neither the real size nor a length from the
  // IP header may appear in the record.
  DecodeFrame(frame.data(), 96, DefaultFilterSettings(), counters, r);
  EXPECT_STREQ("96", r.capLen);
}

// The preview takes bytes 0 to 44 and puts its terminator at index 45. Only zero bytes are
// replaced, since they would end the text; 0x01 and 0x80 stay as they are.
TEST(DecodeFrame, PreviewShowsZerosAsDotsAndKeepsOtherBytes) {
  Bytes frame = EthernetFrame(ParseMac("00:01:02:03:04:05"), kHostMac, 0x0800,
                              Bytes(60, 0));
  frame[20] = 0x80;
  frame[21] = 'A';
  frame[44] = 0x01;
  frame[45] = 'Z';  // beyond the preview
  const PacketSummary r = Decode(frame);
  ASSERT_EQ('\0', r.dataPreview[45]);
  EXPECT_EQ('.', r.dataPreview[0]);
  EXPECT_EQ('\x01', r.dataPreview[1]);
  EXPECT_EQ('\x80', r.dataPreview[20]);
  EXPECT_EQ('A', r.dataPreview[21]);
  EXPECT_EQ('\x01', r.dataPreview[44]);
  // A full length of 45 shows that no zero byte was left inside the preview.
  EXPECT_EQ(45u, std::strlen(r.dataPreview));
}

TEST(DecodeFrame, PreviewOfShortFrameEndsAtCapturedLength) {
  const Bytes frame = EthernetFrame(kRouterMac, kHostMac, 0x9000, Bytes(6, 0x41));
  const PacketSummary r = Decode(frame);
  // 14 bytes of header and 6 of payload.
  EXPECT_EQ(20u, std::strlen(r.dataPreview));
  // The record was filled with 0x5A before, so the decoder must clear the whole rest of the field
  // and not just write one terminator.
  for (std::size_t i = 20; i < sizeof r.dataPreview; ++i)
    EXPECT_EQ('\0', r.dataPreview[i]) << "byte " << i;
}

// The gate: which frames are stopped under which flags, and how both
// counters move. Each row decodes one frame as the first frame of a scan.
struct GateCase {
  const char* name;
  FilterSettings filter;
  Bytes frame;
  // True when the gate should hold the frame back; the frame is then counted in the total but gets
  // no new id.
  bool stopped;
};

// Turns "all protocols" off and sets one flag, or none for a null pointer. It relies on the
// defaults leaving the four protocol flags at 0.
FilterSettings Only(std::uint8_t FilterSettings::*flag) {
  FilterSettings f = DefaultFilterSettings();
  f.allProtocols = 0;
  if (flag) f.*flag = 1;
  return f;
}

class GateTest : public ::testing::TestWithParam<GateCase> {};

// A stopped first frame gives id 0 and total 1, a passed one gives 1 and 1. Counters and texts are
// checked separately, because the record shows the values after this frame was counted.
TEST_P(GateTest, StopsOnlyExcludedProtocols) {
  const GateCase& c = GetParam();
  PacketCounters counters;
  const PacketSummary r = Decode(c.frame, c.filter, counters);
  EXPECT_EQ(c.stopped ? 1 : 0, r.filtered);
  EXPECT_EQ(c.stopped ? 0 : 1, counters.id);
  EXPECT_EQ(1, counters.totalPacket);
  EXPECT_STREQ(c.stopped ? "0" : "1", r.id);
  EXPECT_STREQ("1", r.totalPacket);
  ExpectTerminated(r);
}

// These frames are shared by the gate tests and by the tests after them. The first four have a
// filter flag of their own; the last two have none.
const Bytes kTcp = Ipv4Frame(kRouterMac, kHostMac, 6, kSrc, kDst, Ports(1, 2));
const Bytes kUdp = Ipv4Frame(kRouterMac, kHostMac, 17, kSrc, kDst, Ports(1, 2));
const Bytes kIcmp = Ipv4Frame(kRouterMac, kHostMac, 1, kSrc, kDst, Bytes(8, 0));
const Bytes kArp = ArpFrame(kHostMac, kSrc, kDst);
const Bytes kIgmp = Ipv4Frame(kRouterMac, kHostMac, 2, kSrc, kDst, Bytes(8, 0));
const Bytes kIpv6 = EthernetFrame(kRouterMac, kHostMac, 0x86DD, Bytes(40, 0));

// Only TCP, UDP, ICMP and ARP can be stopped. Frames without a flag, such as RARP, IP protocol 2
// or IPv6, pass even when nothing is selected.
INSTANTIATE_TEST_SUITE_P(
    Flags, GateTest,
    ::testing::Values(
        GateCase{"DefaultsPassTcp", DefaultFilterSettings(), kTcp, false},
        GateCase{"OnlyArpStopsTcp", Only(&FilterSettings::arp), kTcp, true},
        GateCase{"OnlyArpPassesArp", Only(&FilterSettings::arp), kArp, false},
        GateCase{"OnlyTcpStopsUdp", Only(&FilterSettings::tcp), kUdp, true},
        GateCase{"OnlyUdpPassesUdp", Only(&FilterSettings::udp), kUdp, false},
        GateCase{"OnlyIcmpPassesIcmp", Only(&FilterSettings::icmp), kIcmp, false},
        GateCase{"OnlyIcmpStopsArp", Only(&FilterSettings::icmp), kArp, true},
        GateCase{"NothingSelectedStopsIcmp", Only(nullptr), kIcmp, true},
        GateCase{"UnknownIpIsNeverStopped", Only(nullptr), kIgmp, false},
        GateCase{"UnknownEthernetIsNeverStopped", Only(nullptr), kIpv6, false},
        GateCase{"RarpIsNeverStopped", Only(nullptr), test::RarpFrame(kHostMac), false}),
    [](const auto& info) { return std::string(info.param.name); });

// For IPv4 the addresses are filled in whatever the gate decides, while the protocol stays empty
// and the ports keep their placeholders. Code that reads a stopped record can use the addresses
// but cannot tell the protocol from it.
TEST(DecodeFrame, StoppedIpv4FrameKeepsItsAddressesButNoProtocolOrPorts) {
  PacketCounters counters;
  const PacketSummary r = Decode(kTcp, Only(&FilterSettings::arp), counters);
  EXPECT_STREQ("192.168.1.57", r.srcIp);
  EXPECT_STREQ("192.168.1.1", r.dstIp);
  EXPECT_STREQ("", r.protocol);
  EXPECT_STREQ("--", r.srcPort);
  EXPECT_STREQ("--", r.dstPort);
}

// Unlike a stopped IPv4 frame, a stopped ARP frame shows no addresses. Both calls share one
// record, so the addresses of the first would show if the second left them alone.
TEST(DecodeFrame, StoppedArpFrameIsNotTakenForArpAndHasNoAddresses) {
  PacketCounters counters;
  PacketSummary r;
  // An ARP frame that passes, then one that is stopped: nothing of the first
  // may survive in the second.
  DecodeFrame(kArp.data(), static_cast<std::uint32_t>(kArp.size()),
              DefaultFilterSettings(), counters, r);
  DecodeFrame(kArp.data(), static_cast<std::uint32_t>(kArp.size()),
              Only(&FilterSettings::tcp), counters, r);
  EXPECT_EQ(1, r.filtered);
  // Only requires that the text is not "ARP"; what stands there instead is left open.
  EXPECT_STRNE("ARP", r.protocol);
  EXPECT_STREQ("----------", r.srcIp);
  EXPECT_STREQ("----------", r.dstIp);
}

// Id and total run 0/1 after the stopped TCP frame, 1/2 after the ARP frame and 2/3 after the IP
// frame without a flag. The gap between the two is the number of stopped frames.
TEST(DecodeFrame, CountersFollowTheGateFrameByFrame) {
  PacketCounters counters;
  const FilterSettings onlyArp = Only(&FilterSettings::arp);
  PacketSummary r = Decode(kTcp, onlyArp, counters);
  EXPECT_EQ(1, r.filtered);
  EXPECT_STREQ("0", r.id);
  EXPECT_STREQ("1", r.totalPacket);
  r = Decode(kArp, onlyArp, counters);
  EXPECT_EQ(0, r.filtered);
  EXPECT_STREQ("1", r.id);
  EXPECT_STREQ("2", r.totalPacket);
  r = Decode(kIgmp, onlyArp, counters);
  EXPECT_STREQ("2", r.id);
  EXPECT_STREQ("3", r.totalPacket);
}

TEST(DecodeFrame, CountersStopAtTheLargestNineDigitValue) {
  // One below the limit: the first frame reaches 999999999 and the second must leave both counters
  // there, neither wrapping nor growing to a tenth digit.
  PacketCounters counters{kCounterLimit - 1, kCounterLimit - 1};
  PacketSummary r = Decode(kTcp, DefaultFilterSettings(), counters);
  EXPECT_STREQ("999999999", r.id);
  EXPECT_STREQ("999999999", r.totalPacket);
  r = Decode(kTcp, DefaultFilterSettings(), counters);
  EXPECT_EQ(kCounterLimit, counters.id);
  EXPECT_EQ(kCounterLimit, counters.totalPacket);
  EXPECT_STREQ("999999999", r.id);
  EXPECT_STREQ("999999999", r.totalPacket);
}

// The row number comes from the caller and is shown as it is, with no counter behind it and no
// filter in the call, so the total stays empty. One record serves all three calls, so the texts of
// a row must replace those of the row before.
TEST(DecodeRecordFrame, NumbersRowsAndSpellsUnknownIpInLowerCase) {
  PacketSummary r;
  DecodeRecordFrame(kIgmp.data(), static_cast<std::uint32_t>(kIgmp.size()), 0, r);
  EXPECT_STREQ("0", r.id);
  // The scan's decoder spells the same text with a capital U, so code that compares protocol texts
  // has to know which of the two filled the record.
  EXPECT_STREQ("unknown IP package", r.protocol);
  EXPECT_STREQ("----------", r.srcIp);
  EXPECT_EQ(0, r.filtered);
  EXPECT_STREQ("", r.totalPacket);
  ExpectTerminated(r);
  DecodeRecordFrame(kArp.data(), static_cast<std::uint32_t>(kArp.size()), 41, r);
  EXPECT_STREQ("41", r.id);
  EXPECT_STREQ("ARP", r.protocol);
  EXPECT_STREQ("192.168.1.57", r.srcIp);
  DecodeRecordFrame(kTcp.data(), static_cast<std::uint32_t>(kTcp.size()), 42, r);
  EXPECT_STREQ("TCP", r.protocol);
  EXPECT_STREQ("192.168.1.57", r.srcIp);
  EXPECT_STREQ("1", r.srcPort);
}

// The sender as numbers, written back as the record's texts: what the
// watcher's rules get must be the very address the record shows.
std::string SenderMacText(const FrameSender& s) {
  // 0 is the number for a missing address and has to match the placeholder text in the record.
  if (s.mac == 0) return kNoMac;
  // Six pairs of digits, five colons and the terminator.
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X",
                static_cast<unsigned>(s.mac >> 40 & 0xFF), static_cast<unsigned>(s.mac >> 32 & 0xFF),
                static_cast<unsigned>(s.mac >> 24 & 0xFF), static_cast<unsigned>(s.mac >> 16 & 0xFF),
                static_cast<unsigned>(s.mac >> 8 & 0xFF), static_cast<unsigned>(s.mac & 0xFF));
  return text;
}

// Does the same for the IPv4 address: 0 stands for no address, otherwise the high byte is printed
// first.
std::string SenderIpText(const FrameSender& s) {
  if (s.ip == 0) return kNoAddress;
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", s.ip >> 24, s.ip >> 16 & 0xFF, s.ip >> 8 & 0xFF,
                s.ip & 0xFF);
  return text;
}

// Every row of the table, stopped and passed, and each frame cut at every
// length: the numbers and the texts agree, placeholders included.
TEST(DecodeFrame, SenderNumbersAreTheRecordsAddresses) {
  // The tagged frame is included because numbers and texts must also agree on a frame whose ARP
  // part sits behind a tag.
  const std::vector<std::pair<const char*, Bytes>> frames = {
      {"tcp", kTcp},   {"udp", kUdp},   {"icmp", kIcmp},
      {"arp", kArp},   {"igmp", kIgmp}, {"ipv6", kIpv6},
      {"rarp", test::RarpFrame(kHostMac)},
      {"tagged arp", test::Tagged(kArp)}};
  // The filters matter because a stopped ARP frame shows no address in its text, so its number has
  // to be 0 as well, while a stopped IPv4 frame keeps both.
  const std::vector<std::pair<const char*, FilterSettings>> filters = {
      {"defaults", DefaultFilterSettings()},
      {"only arp", Only(&FilterSettings::arp)},
      {"only tcp", Only(&FilterSettings::tcp)},
      {"nothing", Only(nullptr)}};
  int addressesSeen = 0;
  for (const auto& [frameName, frame] : frames)
    for (const auto& [filterName, filter] : filters)
      for (std::size_t length = 0; length <= frame.size(); ++length) {
        // Names the frame, the filter and the length in a failure, which the loops would otherwise
        // hide.
        SCOPED_TRACE(std::string(frameName) + ", " + filterName + ", " + std::to_string(length) +
                     " bytes");
        PacketCounters counters;
        PacketSummary r;
        FrameSender sender{1, 1};  // anything left unwritten shows up
        DecodeFrame(frame.data(), static_cast<std::uint32_t>(length), filter, counters, r, sender);
        // The number is written out as text and compared with the record. A missing address passes
        // only if the number is 0 and the text is the placeholder at the same time.
        EXPECT_EQ(std::string(r.srcMac), SenderMacText(sender));
        EXPECT_EQ(std::string(r.srcIp), SenderIpText(sender));
        if (sender.ip != 0) ++addressesSeen;
      }
  // Guards against an empty success: if each decode gave 0 and a placeholder, the comparisons
  // above would all hold.
  EXPECT_GT(addressesSeen, 0);
  // The numbers' own order: the first byte on the wire is the high byte.
  PacketCounters counters;
  PacketSummary r;
  FrameSender sender;
  DecodeFrame(kArp.data(), static_cast<std::uint32_t>(kArp.size()), DefaultFilterSettings(),
              counters, r, sender);
  // 0A:1B:2C:3D:4E:5F read from left to right. The comparison above cannot catch a wrong order
  // shared with the text helpers, so the value is pinned here.
  EXPECT_EQ(0x0A1B2C3D4E5FULL, sender.mac);
  // 192 is C0, 168 is A8, 1 is 01 and 57 is 39 in hexadecimal.
  EXPECT_EQ(0xC0A80139U, sender.ip);  // 192.168.1.57
}

}  // namespace
}  // namespace quillan
