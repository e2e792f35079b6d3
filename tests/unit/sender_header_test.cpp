// A device is reported only from a frame whose own header vouches for the
// sender address: the record stays as decoded, the report does not come.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cooked_frame.h"
#include "decode_frame.h"
#include "detection.h"
#include "frame_builder.h"

namespace quillan {
namespace {

using test::Bytes;

const test::Mac kMaker = test::ParseMac("02:5C:B1:20:05:00");

Bytes Arp() {
  return test::ArpFrame(kMaker, test::ParseIpv4("170.170.170.170"),
                        test::ParseIpv4("10.0.0.1"));
}
Bytes Udp() {
  return test::Ipv4Frame(test::kBroadcast, kMaker, 17, test::ParseIpv4("170.170.170.170"),
                         test::ParseIpv4("10.0.0.255"), test::Ports(9, 9));
}

// Frame bytes from `offset` on replaced by `bytes`.
Bytes Patched(Bytes frame, std::size_t offset, const Bytes& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) frame[offset + i] = bytes[i];
  return frame;
}

struct SenderCase {
  const char* name;
  Bytes frame;
  bool reported;
};

std::vector<SenderCase> Cases() {
  return {
      {"ArpOfEthernetAndIpv4", Arp(), true},
      {"ArpHardwareTypeNotEthernet", Patched(Arp(), 14, {0x00, 0x06}), false},
      {"ArpProtocolTypeNotIpv4", Patched(Arp(), 16, {0x7a, 0x00}), false},
      {"ArpHardwareLengthNotSix", Patched(Arp(), 18, {37}), false},
      {"ArpProtocolLengthNotFour", Patched(Arp(), 19, {0xaa}), false},
      // tcpdump's out-of-bounds ARP: every field wrong at once.
      {"ArpOutOfBounds", Patched(Arp(), 16, {0x7a, 0x00, 37, 0xaa}), false},
      {"Ipv4", Udp(), true},
      {"Ipv4WithOptions", Patched(Udp(), 14, {0x46}), true},
      {"VersionSix", Patched(Udp(), 14, {0x65}), false},
      {"HeaderShorterThan20Bytes", Patched(Udp(), 14, {0x44}), false},
  };
}

class SenderHeaderTest : public ::testing::TestWithParam<SenderCase> {};

TEST_P(SenderHeaderTest, ReportsOnlyWhatTheHeaderVouchesForAndKeepsTheRecord) {
  const Bytes& frame = GetParam().frame;
  PacketSummary record{};
  PacketCounters counters;
  DecodeFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), DefaultFilterSettings(),
              counters, record);
  EXPECT_STREQ("170.170.170.170", record.srcIp);
  SeenMacList seen;
  EXPECT_EQ(GetParam().reported, TakeNewDevice(record, frame.data(),
                                               static_cast<std::uint32_t>(frame.size()), seen));
}

INSTANTIATE_TEST_SUITE_P(Frames, SenderHeaderTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A cooked capture keeps no VLAN tag: a frame that had two says ARP in its
// header while its packet begins with what is left of the inner tag.
TEST(SenderHeader, CookedFrameWhosePacketIsNotWhatItsHeaderSays) {
  const test::CookedHeader arp{0, 1, Bytes(kMaker.begin(), kMaker.end()), 0x0806};
  for (CookedFormat format : {CookedFormat::kSll, CookedFormat::kSll2}) {
    const auto build = format == CookedFormat::kSll ? test::SllFrame : test::Sll2Frame;
    const Bytes sound = build(arp, test::PacketOf(Arp()));
    const Bytes leftOfTag = build(arp, test::PacketOf(test::Tagged(Arp())));
    EXPECT_TRUE(CookedSenderIsSound(format, sound.data(), sound.size()));
    EXPECT_FALSE(CookedSenderIsSound(format, leftOfTag.data(), leftOfTag.size()));
    // Cut before the protocol type: no address to vouch for.
    EXPECT_FALSE(CookedSenderIsSound(format, sound.data(), 2));
  }
}

}  // namespace
}  // namespace quillan
