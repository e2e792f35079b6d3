// Frames behind VLAN tags, decoded as a host on a trunk port asks: the
// packet behind up to two tags, the innermost VLAN named, and a tag in front
// of a cut or malformed header no device. Read at fixed offsets, as the
// window reads, a tagged frame stays what it was.
#include "vlan_tags.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_frame.h"
#include "detection.h"
#include "frame_builder.h"
#include "seen_mac_list.h"

namespace quillan {
namespace {

using test::ArpFrame;
using test::Bytes;
using test::ParseIpv4;
using test::ParseMac;
using test::Tagged;

const test::Mac kMaker = ParseMac("02:5C:B1:20:05:00");
const test::Mac kGateway = ParseMac("00:11:22:33:44:55");

Bytes Arp() { return ArpFrame(kMaker, ParseIpv4("10.0.0.7"), ParseIpv4("10.0.0.1")); }
Bytes Udp() {
  return test::Ipv4Frame(kGateway, kMaker, 17, ParseIpv4("10.0.0.8"), ParseIpv4("10.0.0.1"),
                         test::Ports(68, 67));
}
Bytes Patched(Bytes frame, std::size_t offset, std::uint8_t value) {
  frame[offset] = value;
  return frame;
}
Bytes Cut(Bytes frame, std::size_t length) {
  frame.resize(length);
  return frame;
}

struct TagCase {
  const char* name;
  Bytes frame;
  TagReading tags;
  const char* protocol;
  const char* srcIp;
  std::uint16_t vlan;
  bool device;
};

std::vector<TagCase> Cases() {
  const TagReading read = TagReading::kVlanTags, fixed = TagReading::kFixedOffsets;
  const Bytes inner40 = Tagged(Arp(), 0x8100, 40);
  return {
      {"untagged arp", Arp(), read, "ARP", "10.0.0.7", 0, true},
      {"802.1Q arp", Tagged(Arp(), 0x8100, 10), read, "ARP", "10.0.0.7", 10, true},
      {"802.1ad udp", Tagged(Udp(), 0x88A8, 20), read, "UDP", "10.0.0.8", 20, true},
      {"0x9100 udp", Tagged(Udp(), 0x9100, 30), read, "UDP", "10.0.0.8", 30, true},
      {"priority bits are no part of the id", Tagged(Arp(), 0x8100, 0xE00A), read, "ARP",
       "10.0.0.7", 10, true},
      {"40 inside 100 (802.1ad)", Tagged(inner40, 0x88A8, 100), read, "ARP", "10.0.0.7", 40, true},
      {"40 inside 100 (0x9100)", Tagged(Tagged(Udp(), 0x8100, 40), 0x9100, 100), read, "UDP",
       "10.0.0.8", 40, true},
      {"priority tag alone", Tagged(Arp(), 0x8100, 0x6000), read, "ARP", "10.0.0.7", 0, true},
      {"priority tag inside 100", Tagged(Tagged(Arp(), 0x8100, 0), 0x88A8, 100), read, "ARP",
       "10.0.0.7", 100, true},
      {"three tags", Tagged(Tagged(inner40, 0x8100, 50), 0x88A8, 100), read, "Unknown Ethernet",
       "----------", 50, false},
      {"tag cut inside its id", Cut(Tagged(Arp()), 15), read, "Unknown Ethernet", "----------",
       0, false},
      {"inner tag cut inside its id", Cut(Tagged(inner40, 0x88A8, 100), 19), read,
       "Unknown Ethernet", "----------", 100, false},
      {"tagged arp cut before the sender address", Cut(Tagged(Arp()), 34), read, "ARP",
       "----------", 42, false},
      {"tagged arp of another hardware type", Patched(Tagged(Arp()), 18 + 1, 6), read, "ARP",
       "10.0.0.7", 42, false},
      {"double-tagged arp with an address length of 5",
       Patched(Tagged(inner40, 0x88A8, 100), 22 + 5, 5), read, "ARP", "10.0.0.7", 40, false},
      {"tagged ipv4 of version 6", Patched(Tagged(Udp()), 18, 0x65), read, "UDP", "10.0.0.8", 42,
       false},
      {"tagged ipv4 with a header of 16 bytes", Patched(Tagged(Udp()), 18, 0x44), read, "UDP",
       "10.0.0.8", 42, false},
      {"tagged arp from 0.0.0.0", Tagged(ArpFrame(kMaker, ParseIpv4("0.0.0.0"), ParseIpv4("10.0.0.7"))),
       read, "ARP", "0.0.0.0", 42, false},
      // The window's reading: the tag's type is the frame's type.
      {"fixed offsets, tagged arp", Tagged(Arp(), 0x8100, 10), fixed, "Unknown Ethernet",
       "----------", 0, false},
      {"fixed offsets, untagged arp", Arp(), fixed, "ARP", "10.0.0.7", 0, true},
  };
}

TEST(VlanTags, DecodesThePacketBehindTheTagsAndNamesTheInnermostVlan) {
  for (const TagCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    PacketCounters counters;
    PacketSummary r{};
    FrameSender sender{0, 0, 999};
    const auto length = static_cast<std::uint32_t>(c.frame.size());
    DecodeFrame(c.frame.data(), length, DefaultFilterSettings(), counters, r, sender, c.tags);
    EXPECT_STREQ(c.protocol, r.protocol);
    EXPECT_STREQ(c.srcIp, r.srcIp);
    EXPECT_EQ(c.vlan, sender.vlan);
    // The MACs, length and preview are the frame's as captured.
    EXPECT_STREQ("02:5C:B1:20:05:00", r.srcMac);
    EXPECT_EQ(std::to_string(length), r.capLen);
    EXPECT_EQ(static_cast<char>(c.frame[12]), r.dataPreview[12]);
    SeenMacList seen;
    EXPECT_EQ(c.device, TakeNewDevice(r, c.frame.data(), length, seen, c.tags));
  }
}

// Every tagged case cut at every length: never a read past the end (the
// sanitizer builds watch), and no device from a frame cut before its
// sender address's last byte.
TEST(VlanTags, FramesCutAtEveryLengthNameNoDeviceWithoutTheirWholeAddress) {
  int devices = 0;
  for (const TagCase& c : Cases()) {
    if (c.tags != TagReading::kVlanTags || !c.device) continue;
    const bool arp = std::string(c.protocol) == "ARP";
    const std::size_t shift = c.frame.size() - (arp ? Arp() : Udp()).size();
    for (std::size_t length = 0; length <= c.frame.size(); ++length) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(length) + " bytes");
      PacketCounters counters;
      PacketSummary r{};
      FrameSender sender;
      const auto n = static_cast<std::uint32_t>(length);
      DecodeFrame(c.frame.data(), n, DefaultFilterSettings(), counters, r, sender, c.tags);
      SeenMacList seen;
      const bool device = TakeNewDevice(r, c.frame.data(), n, seen, c.tags);
      // The sender address ends at byte 32 (ARP) or 30 (IPv4) of an untagged frame.
      const std::size_t addressEnd = (arp ? 32 : 30) + shift;
      if (length < addressEnd) EXPECT_FALSE(device);
      devices += device;
    }
  }
  EXPECT_GT(devices, 0);
}

}  // namespace
}  // namespace quillan
