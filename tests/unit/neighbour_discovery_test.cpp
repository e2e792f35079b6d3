// The IPv6 addresses that neighbour discovery frames claim for their sender,
// decoded as the Linux front end decodes (past VLAN tags): a solicitation's
// source, an advertisement's target, a probe's tentative target. A frame cut
// short or with a header that does not vouch for the address claims none,
// and read at fixed offsets, as the window reads, no frame claims one.
#include "neighbour_discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_frame.h"
#include "detection.h"
#include "frame_builder.h"

namespace quillan {
namespace {

using test::Bytes;
using test::NeighbourFrame;
using test::ParseIpv6;
using test::Tagged;

const test::Mac kMaker = test::ParseMac("02:5C:B1:20:05:00");
const test::Mac kOtherMaker = test::ParseMac("00:11:22:33:44:55");
const test::Ipv6 kLinkLocal = ParseIpv6("fe80::5c:b1ff:fe20:500");
const test::Ipv6 kGlobal = ParseIpv6("2001:db8:0:1::7");
const test::Ipv6 kNone{};

FrameSender Decode(const Bytes& frame, TagReading tags = TagReading::kVlanTags) {
  PacketCounters counters;
  PacketSummary record{};
  FrameSender sender;
  DecodeFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), DefaultFilterSettings(),
              counters, record, sender, tags);
  return sender;
}

Bytes Patched(Bytes frame, std::size_t offset, std::uint8_t value) {
  frame[offset] = value;
  return frame;
}

TEST(NeighbourDiscovery, ClaimsTheSendersAddress) {
  const Bytes advert = NeighbourFrame(kMaker, 136, kLinkLocal, kGlobal);
  const struct {
    const char* name;
    Bytes frame;
    NeighbourClaim claim;
    test::Ipv6 address;
    std::uint16_t vlan;
  } cases[] = {
      {"solicitation: its source", NeighbourFrame(kMaker, 135, kLinkLocal, kGlobal),
       NeighbourClaim::kSolicitation, kLinkLocal, 0},
      {"advertisement: its target", advert, NeighbourClaim::kAdvertisement, kGlobal, 0},
      {"probe: its tentative target", NeighbourFrame(kMaker, 135, kNone, kGlobal),
       NeighbourClaim::kProbe, kGlobal, 0},
      {"the builder's solicitation with an option", test::NeighbourSolicitation(kMaker, kGlobal, false),
       NeighbourClaim::kSolicitation, kLinkLocal, 0},
      {"behind a tag", Tagged(advert, 0x8100, 40), NeighbourClaim::kAdvertisement, kGlobal, 40},
      {"behind two tags", Tagged(Tagged(advert, 0x8100, 41), 0x88A8, 100),
       NeighbourClaim::kAdvertisement, kGlobal, 41},
      {"behind three tags", Tagged(Tagged(Tagged(advert, 0x8100, 7), 0x8100, 41), 0x88A8, 100),
       NeighbourClaim::kNone, kNone, 0},
      {"IPv4 in the version", Patched(advert, 14, 0x40), NeighbourClaim::kNone, kNone, 0},
      {"UDP, not ICMPv6", Patched(advert, 20, 17), NeighbourClaim::kNone, kNone, 0},
      {"a hop limit a router lowered", Patched(advert, 21, 254), NeighbourClaim::kNone, kNone, 0},
      {"a code that is not 0", Patched(advert, 55, 1), NeighbourClaim::kNone, kNone, 0},
      {"a redirect", Patched(advert, 54, 137), NeighbourClaim::kNone, kNone, 0},
      {"a group as target", Patched(advert, 62, 0xff), NeighbourClaim::kNone, kNone, 0},
      {"an unspecified target", NeighbourFrame(kMaker, 136, kLinkLocal, kNone),
       NeighbourClaim::kNone, kNone, 0},
      {"a group as source", NeighbourFrame(kMaker, 135, ParseIpv6("ff02::1"), kGlobal),
       NeighbourClaim::kNone, kNone, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameSender sender = Decode(c.frame);
    EXPECT_EQ(c.claim, sender.neighbour);
    if (c.claim == NeighbourClaim::kNone) continue;
    EXPECT_EQ(c.address, sender.ipv6);
    EXPECT_EQ(c.vlan, sender.vlan);
    EXPECT_TRUE(IsMakerNeighbourFrame(sender));
    // The window's reading keeps its IPv4 senders alone.
    EXPECT_EQ(NeighbourClaim::kNone, Decode(c.frame, TagReading::kFixedOffsets).neighbour);
  }
  EXPECT_FALSE(IsMakerNeighbourFrame(Decode(NeighbourFrame(kOtherMaker, 136, kLinkLocal, kGlobal))));
}

// Every byte of what the claim reads must be captured: a solicitation up to
// the ICMPv6 code, an advertisement and a probe through the target.
TEST(NeighbourDiscovery, AFrameCutShortClaimsNothing) {
  const struct {
    Bytes frame;
    std::size_t needs;
  } cases[] = {{NeighbourFrame(kMaker, 135, kLinkLocal, kGlobal), 56},
               {NeighbourFrame(kMaker, 136, kLinkLocal, kGlobal), 78},
               {NeighbourFrame(kMaker, 135, kNone, kGlobal), 78}};
  for (const auto& c : cases) {
    for (std::size_t length = 0; length <= c.frame.size(); ++length) {
      SCOPED_TRACE(length);
      const Bytes cut(c.frame.begin(), c.frame.begin() + static_cast<long>(length));
      EXPECT_EQ(length >= c.needs, Decode(cut).neighbour != NeighbourClaim::kNone);
    }
  }
}

TEST(NeighbourDiscovery, LinkLocalIsFe80Slash10) {
  EXPECT_TRUE(IsLinkLocal(kLinkLocal));
  EXPECT_TRUE(IsLinkLocal(ParseIpv6("febf::1")));
  EXPECT_FALSE(IsLinkLocal(ParseIpv6("fec0::1")));
  EXPECT_FALSE(IsLinkLocal(kGlobal));
}

}  // namespace
}  // namespace quillan
