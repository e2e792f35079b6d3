// Writes the fuzzer's seed corpus: one small input per case worth starting
// from, built from the same synthetic frames as the benchmarks.
//   make_fuzz_seeds DIRECTORY
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "sample_frames.h"

namespace {

using quillan::sample::BuildFrame;
using quillan::sample::FrameKind;
using quillan::sample::FrameShape;
using Frame = std::vector<std::uint8_t>;
namespace fuzz = quillan::fuzz;

struct Seed {
  std::string name;
  std::uint8_t options;
  std::vector<Frame> frames;
  std::vector<std::size_t> capturedLengths;  // empty: whole frames
};

FrameShape ShapeOf(FrameKind kind, bool fromDevice = false) {
  FrameShape s;
  s.kind = kind;
  s.src = fromDevice ? quillan::sample::Mac{0x02, 0x5C, 0xB1, 0x20, 0x05, 0x00}
                     : quillan::sample::Mac{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
  s.dst = quillan::test::kBroadcast;
  s.srcIp = {192, 168, 1, 57};
  s.dstIp = {192, 168, 1, 1};
  s.srcPort = 68;
  s.dstPort = 67;
  return s;
}

std::vector<Seed> Seeds() {
  constexpr std::uint8_t kAll = fuzz::kAllProtocols;
  const struct {
    const char* name;
    FrameKind kind;
  } kinds[] = {
      {"tcp", FrameKind::kTcp},   {"udp", FrameKind::kUdp},
      {"icmp", FrameKind::kIcmp}, {"other-ip", FrameKind::kOtherIp},
      {"arp", FrameKind::kArp},   {"rarp", FrameKind::kRarp},
      {"pup", FrameKind::kPup},   {"ipv6", FrameKind::kIpv6},
      {"vlan", FrameKind::kVlan}, {"lldp", FrameKind::kLldp},
  };
  std::vector<Seed> seeds;
  for (const auto& k : kinds) {
    seeds.push_back({std::string(k.name) + "-all", kAll, {BuildFrame(ShapeOf(k.kind))}, {}});
    seeds.push_back({std::string(k.name) + "-gated", 0, {BuildFrame(ShapeOf(k.kind))}, {}});
  }

  FrameShape probe = ShapeOf(FrameKind::kArp, true);
  probe.srcIp = {0, 0, 0, 0};
  const Frame device = BuildFrame(ShapeOf(FrameKind::kArp, true));
  seeds.push_back({"device-once", kAll, {BuildFrame(probe), device, device}, {}});
  seeds.push_back({"device-list-full", kAll | fuzz::kSeenListFull, {device, device}, {}});
  seeds.push_back({"device-gated", fuzz::kTcp, {device, BuildFrame(ShapeOf(FrameKind::kUdp, true))}, {}});

  const Frame tcp = BuildFrame(ShapeOf(FrameKind::kTcp));
  const std::vector<std::size_t> cuts = {0, 5, 11, 12, 13, 14, 23, 24, 29, 30, 34, 37, 41, 44, 45};
  seeds.push_back({"cut-short", kAll, std::vector<Frame>(cuts.size(), tcp), cuts});
  seeds.push_back({"cut-short-arp", kAll, std::vector<Frame>(cuts.size(), device), cuts});
  seeds.push_back({"arp-gate-only", fuzz::kArp, {tcp, device}, {}});
  seeds.push_back({"counters-at-limit", kAll | fuzz::kCountersNearLimit | fuzz::kLargeRowNumbers,
                   {tcp, tcp, tcp}, {}});

  // Devices behind one tag and behind two (40 inside 100), whole and cut
  // inside the tags and the headers behind them.
  const Frame udpDevice = BuildFrame(ShapeOf(FrameKind::kUdp, true));
  const Frame tagged = quillan::test::Tagged(device, 0x8100, 10);
  const Frame doubleTagged = quillan::test::Tagged(quillan::test::Tagged(udpDevice, 0x8100, 40), 0x88A8, 100);
  const Frame qinq = quillan::test::Tagged(quillan::test::Tagged(device, 0x8100, 40), 0x9100, 100);
  const Frame threeTags = quillan::test::Tagged(doubleTagged, 0x8100, 7);
  seeds.push_back({"tagged-devices", kAll, {tagged, doubleTagged, qinq, threeTags}, {}});
  const std::vector<std::size_t> taggedCuts = {13, 15, 16, 17, 19, 20, 21, 25, 27, 35, 37, 41, 45};
  seeds.push_back({"cut-short-tagged", kAll, std::vector<Frame>(taggedCuts.size(), doubleTagged),
                   taggedCuts});
  seeds.push_back({"cut-short-tagged-arp", kAll, std::vector<Frame>(taggedCuts.size(), tagged),
                   taggedCuts});
  // IPv6 neighbour discovery from a device: a solicitation and a duplicate
  // address probe, untagged and tagged. The scan takes no device from them.
  const Frame solicitation = quillan::test::NeighbourSolicitation(
      ShapeOf(FrameKind::kArp, true).src, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x5c, 0xb1, 0xff, 0xfe, 0x20, 0x05, 0},
      false);
  const Frame probe6 = quillan::test::NeighbourSolicitation(
      ShapeOf(FrameKind::kArp, true).src, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0x5c, 0xb1, 0xff, 0xfe, 0x20, 0x05, 0},
      true);
  seeds.push_back({"ipv6-neighbour-discovery", kAll,
                   {solicitation, probe6, quillan::test::Tagged(solicitation, 0x8100, 20)}, {}});
  // An advertisement, behind two tags too, and neighbour discovery cut
  // inside its header and its target.
  const Frame advertisement = quillan::test::NeighbourFrame(
      ShapeOf(FrameKind::kArp, true).src, 136,
      quillan::test::ParseIpv6("fe80::5c:b1ff:fe20:500"), quillan::test::ParseIpv6("2001:db8::7"));
  const Frame taggedProbe = quillan::test::Tagged(
      quillan::test::Tagged(probe6, 0x8100, 40), 0x88A8, 100);
  seeds.push_back({"ipv6-advertisement", kAll,
                   {advertisement, quillan::test::Tagged(quillan::test::Tagged(advertisement, 0x8100, 40), 0x9100, 100),
                    taggedProbe},
                   {}});
  const std::vector<std::size_t> ndCuts = {20, 22, 37, 54, 55, 56, 61, 63, 77, 78, 85};
  seeds.push_back({"cut-short-neighbour-discovery", kAll,
                   std::vector<Frame>(ndCuts.size(), taggedProbe), ndCuts});

  quillan::sample::FrameMix mix(7, 4);
  Seed mixed{"mix", kAll, {}, {}};
  for (int i = 0; i < 24; ++i) {
    mixed.frames.push_back(mix.Next());
    mixed.capturedLengths.push_back(std::min<std::size_t>(mixed.frames.back().size(), 64));
  }
  seeds.push_back(mixed);
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  for (const Seed& seed : Seeds()) {
    std::vector<std::uint8_t> input{seed.options};
    for (std::size_t i = 0; i < seed.frames.size(); ++i) {
      const std::size_t n =
          seed.capturedLengths.empty() ? seed.frames[i].size() : seed.capturedLengths[i];
      fuzz::AppendFrame(input, seed.frames[i], n);
    }
    std::ofstream out(dir / ("seed-" + seed.name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()),
              static_cast<std::streamsize>(input.size()));
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", (dir / seed.name).c_str());
      return 1;
    }
  }
  return 0;
}
