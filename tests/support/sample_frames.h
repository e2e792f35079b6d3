// Synthetic Ethernet frames for the benchmarks, the generated capture file,
// the live flood and the fuzzer's seed corpus: every kind the decoder tells
// apart, plus frames from the maker's devices, in a mix that resembles a busy
// office segment.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "frame_builder.h"

namespace quillan::sample {

using test::Ipv4;
using test::Mac;

enum class FrameKind {
  kTcp,
  kUdp,
  kIcmp,
  kOtherIp,   // IPv4 with a protocol the table does not name (IGMP)
  kArp,
  kRarp,
  kPup,
  kIpv6,
  kVlan,      // 802.1Q tag in front of IPv4
  kLldp,      // some other EtherType
};

struct FrameShape {
  FrameKind kind = FrameKind::kTcp;
  Mac src{};
  Mac dst{};
  Ipv4 srcIp{};
  Ipv4 dstIp{};
  std::uint16_t srcPort = 0;
  std::uint16_t dstPort = 0;
  std::uint32_t length = 60;  // whole frame, without the FCS; at least 60
};

// One frame laid out as the wire carries it, padded with a pattern to
// shape.length (a VLAN tag adds its four bytes to that).
std::vector<std::uint8_t> BuildFrame(const FrameShape& shape);

// A device of the maker, with its MAC in one of the model table's ranges.
struct MakerDevice {
  Mac mac;
  Ipv4 ip;
};

// The text form that the decoder and the front end print.
std::array<char, 18> MacText(const Mac& mac);

// A reproducible stream of frames. Most come from ordinary hosts; a small
// share come from `deviceCount` maker devices (ARP announcements and UDP),
// some of them with the sender address 0.0.0.0 that detection must skip.
class FrameMix {
 public:
  FrameMix(std::uint32_t seed, int deviceCount);

  std::vector<std::uint8_t> Next();
  // The next frame of the mix, drawn only from ordinary hosts.
  std::vector<std::uint8_t> NextOrdinary();
  // One frame of device `index` that names it: an ARP announcement or an
  // IPv4 (UDP) frame.
  std::vector<std::uint8_t> Announce(std::size_t index, bool arp);

  // The devices that a scan over the frames given so far reports, in the
  // order of their first usable frame.
  const std::vector<MakerDevice>& ReportedDevices() const { return reported_; }
  const std::vector<MakerDevice>& Devices() const { return devices_; }

 private:
  FrameShape Ordinary(FrameKind kind);
  FrameShape FromDevice();
  void MarkReported(std::size_t index);
  std::vector<std::uint8_t> NextFrame(bool withDevices);
  std::uint32_t Length(FrameKind kind);
  std::uint32_t Draw() { return static_cast<std::uint32_t>(rng_()); }

  std::mt19937 rng_;
  std::vector<MakerDevice> devices_;
  std::vector<bool> reportedFlag_;
  std::vector<MakerDevice> reported_;
  std::vector<Mac> hosts_;
};

}  // namespace quillan::sample
