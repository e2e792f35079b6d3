/*
 * Draws reproducible random frames and lays them out as bytes. A FrameMix fixes its devices and
 * hosts when it is built; a request then picks a kind, fills a FrameShape from them and passes it
 * to BuildFrame. The randomness comes from one generator, used without standard distributions, so
 * the same seed and the same sequence of calls give the same frames, and an added or reordered
 * draw shifts those after it. Device frames with a usable sender address also record their device,
 * which tells a test what a scan should report.
 */
#include "sample_frames.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <set>

#include "frame_builder.h"

namespace quillan::sample {
namespace {

constexpr std::uint8_t kMakerOui[3] = {0x02, 0x5C, 0xB1};

// Fourth octets of the model table's prefixes, and one that no rule names,
// so the devices spread over many rules and the "UNKNOWN" path.
constexpr std::uint8_t kModelOctets[] = {
    0x20, 0x04, 0x14, 0x05, 0x15, 0x0A, 0x1A, 0x21, 0x25, 0x26, 0x29, 0x2A,
    0x2B, 0x2D, 0x2E, 0x35, 0x34, 0x36, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E,
    0x44, 0x45, 0x4A, 0x51, 0x65, 0x00, 0x10, 0x31, 0x30, 0x32, 0x33, 0x41,
    0x42, 0x43, 0x01, 0x11, 0x03, 0x13, 0x60, 0x61, 0x62, 0x63, 0x64, 0x02};

struct MixEntry {
  int weight;  // per thousand frames
  bool fromDevice;
  FrameKind kind;
};
// The weights add up to 1000, the range NextFrame draws from, so a draw cannot run past the last
// row; raise one only by lowering another. A draw of 700 passes kTcp (260 left) and kUdp (80 left)
// and lands in kIpv6.
constexpr MixEntry kMix[] = {
    {440, false, FrameKind::kTcp},  {180, false, FrameKind::kUdp},
    {150, false, FrameKind::kIpv6}, {70, false, FrameKind::kArp},
    {50, false, FrameKind::kVlan},  {30, false, FrameKind::kIcmp},
    {20, false, FrameKind::kOtherIp}, {15, false, FrameKind::kLldp},
    {3, false, FrameKind::kRarp},   {2, false, FrameKind::kPup},
    {40, true, FrameKind::kArp},
};

}  // namespace

std::vector<std::uint8_t> BuildFrame(const FrameShape& s) {
  namespace t = quillan::test;
  // A shorter shape is raised to Ethernet's minimum without the FCS, which also keeps the unsigned
  // length - 34 below from wrapping.
  const std::uint32_t length = std::max<std::uint32_t>(s.length, 60);
  // 34 is the 14-byte Ethernet header plus the 20-byte IPv4 header: in a 60-byte frame Ports fills
  // the other 26, which leaves the padding loop nothing to add.
  const auto ipv4 = [&](std::uint8_t protocol) {
    return t::Ipv4Frame(s.dst, s.src, protocol, s.srcIp, s.dstIp,
                        t::Ports(s.srcPort, s.dstPort, length - 34));
  };
  t::Bytes frame;
  switch (s.kind) {
    case FrameKind::kTcp: frame = ipv4(6); break;
    case FrameKind::kUdp: frame = ipv4(17); break;
    case FrameKind::kIcmp: frame = ipv4(1); break;
    case FrameKind::kOtherIp: frame = ipv4(2); break;  // IGMP
    case FrameKind::kArp:
      frame = t::ArpFrame(s.src, s.srcIp, s.dstIp, false, s.dst);
      break;
    case FrameKind::kRarp: frame = t::RarpFrame(s.src); break;
    case FrameKind::kPup: frame = t::EthernetFrame(s.dst, s.src, 0x0200); break;
    case FrameKind::kIpv6: {
      // Only the version (6) and the next header (17, UDP) are set; addresses and payload length
      // stay zero, and the shape's IPv4 addresses and ports go unused.
      t::Bytes header(40, 0);
      header[0] = 0x60;
      header[6] = 17;
      frame = t::EthernetFrame(s.dst, s.src, 0x86DD, header);
      break;
    }
    case FrameKind::kVlan: {
      frame = ipv4(6);
      // Offset 12 lies just behind the two MACs, so the IPv4 type moves behind the tag. The tag
      // comes on top of the length: a 60-byte shape yields 64 bytes.
      const std::uint8_t tag[] = {0x81, 0x00, 0x00, 42};
      frame.insert(frame.begin() + 12, std::begin(tag), std::end(tag));
      break;
    }
    case FrameKind::kLldp: frame = t::EthernetFrame(s.dst, s.src, 0x88CC); break;
  }
  // Payload bytes the decoder never reads, but the preview and the capture
  // file carry.
  for (std::size_t i = frame.size(); i < length; ++i)
    frame.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  return frame;
}

std::array<char, 18> MacText(const Mac& m) {
  // Six pairs of digits and five colons make 17 characters; the last place holds the terminating
  // NUL.
  std::array<char, 18> text{};
  std::snprintf(text.data(), text.size(), "%02X:%02X:%02X:%02X:%02X:%02X", m[0],
                m[1], m[2], m[3], m[4], m[5]);
  return text;
}

FrameMix::FrameMix(std::uint32_t seed, int deviceCount) : rng_(seed) {
  std::set<Mac> used;
  while (static_cast<int>(devices_.size()) < deviceCount) {
    const auto index = devices_.size();
    MakerDevice d{};
    // A braced list is evaluated left to right, which fixes the order of the three draws.
    d.mac = {kMakerOui[0], kMakerOui[1], kMakerOui[2],
             kModelOctets[Draw() % std::size(kModelOctets)],
             static_cast<std::uint8_t>(Draw()), static_cast<std::uint8_t>(Draw())};
    if (!used.insert(d.mac).second) continue;
    d.ip = {10, 20, static_cast<std::uint8_t>(index / 250),
            static_cast<std::uint8_t>(index % 250 + 1)};
    devices_.push_back(d);
  }
  reportedFlag_.assign(devices_.size(), false);
  for (int i = 0; i < 500; ++i) {
    Mac m{};
    for (auto& b : m) b = static_cast<std::uint8_t>(Draw());
    // The mask clears the group bit and the bit above it, which is set in the maker's first octet,
    // 0x02.
    m[0] = static_cast<std::uint8_t>(m[0] & 0xFC);  // unicast, never the maker's OUI
    hosts_.push_back(m);
  }
}

std::uint32_t FrameMix::Length(FrameKind kind) {
  const std::uint32_t r = Draw() % 100;
  switch (kind) {
    case FrameKind::kTcp:
      if (r < 40) return 60;    // bare acknowledgements
      if (r < 80) return 1514;  // full segments
      // The remainder is at most 1454, so the longest frame is 1514 bytes: the header and a
      // 1500-byte payload.
      return 60 + Draw() % 1455;
    case FrameKind::kUdp:
      return 60 + Draw() % 540;
    case FrameKind::kIpv6:
      return 86 + Draw() % 1429;
    case FrameKind::kVlan:
      return r < 50 ? 60 : 1514;
    case FrameKind::kIcmp:
      return 98;
    case FrameKind::kLldp:
      return 60 + Draw() % 300;
    default:
      return 60;
  }
}

FrameShape FrameMix::Ordinary(FrameKind kind) {
  FrameShape s;
  s.kind = kind;
  s.src = hosts_[Draw() % hosts_.size()];
  s.dst = kind == FrameKind::kArp ? test::kBroadcast : hosts_[Draw() % hosts_.size()];
  s.srcIp = {192, 168, static_cast<std::uint8_t>(Draw() % 4),
             static_cast<std::uint8_t>(Draw())};
  s.dstIp = {static_cast<std::uint8_t>(Draw()), static_cast<std::uint8_t>(Draw()),
             static_cast<std::uint8_t>(Draw()), static_cast<std::uint8_t>(Draw())};
  s.srcPort = static_cast<std::uint16_t>(Draw());
  s.dstPort = static_cast<std::uint16_t>(Draw() % 2 ? 443 : 53);
  s.length = Length(kind);
  return s;
}

void FrameMix::MarkReported(std::size_t index) {
  if (reportedFlag_[index]) return;
  reportedFlag_[index] = true;
  reported_.push_back(devices_[index]);
}

// Announcements, and now and then a probe with no address yet.
FrameShape FrameMix::FromDevice() {
  const std::size_t index = Draw() % devices_.size();
  const MakerDevice& d = devices_[index];
  // A third of the frames are UDP, and a quarter of the ARP ones become probes, so about one in
  // six leaves its device unreported.
  FrameShape s = Ordinary(Draw() % 3 == 0 ? FrameKind::kUdp : FrameKind::kArp);
  s.src = d.mac;
  s.srcIp = d.ip;
  const bool probe = s.kind == FrameKind::kArp && Draw() % 4 == 0;
  if (probe)
    s.srcIp = {0, 0, 0, 0};
  else
    MarkReported(index);
  return s;
}

std::vector<std::uint8_t> FrameMix::NextFrame(bool withDevices) {
  for (;;) {
    int pick = static_cast<int>(Draw() % 1000);
    for (const MixEntry& e : kMix) {
      if (pick < e.weight) {
        if (!e.fromDevice) return BuildFrame(Ordinary(e.kind));
        // Without devices this row's draws are repeated from the start, so the ordinary kinds keep
        // their proportions: kTcp gets 440 in 960.
        if (withDevices && !devices_.empty()) return BuildFrame(FromDevice());
        break;  // drawn again
      }
      pick -= e.weight;
    }
  }
}

std::vector<std::uint8_t> FrameMix::Next() { return NextFrame(true); }
std::vector<std::uint8_t> FrameMix::NextOrdinary() { return NextFrame(false); }

std::vector<std::uint8_t> FrameMix::Announce(std::size_t index, bool arp) {
  // The index is not checked and must be below Devices().size(). Ordinary takes draws from the
  // shared generator, so a call here changes what Next returns afterwards.
  FrameShape s = Ordinary(arp ? FrameKind::kArp : FrameKind::kUdp);
  s.src = devices_[index].mac;
  s.srcIp = devices_[index].ip;
  MarkReported(index);
  return BuildFrame(s);
}

}  // namespace quillan::sample
