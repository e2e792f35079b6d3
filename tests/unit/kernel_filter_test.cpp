// The kernel filter of a scan without a log, held against the engine: over a
// capture file of every kind of frame the decoder tells apart, untagged and
// behind one, two and three VLAN tags, cut at every length, the filter
// passes a frame exactly when its decoded record can name a device, and,
// reading tags, every IPv6 frame of the maker's.
#include "kernel_filter.h"

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "capture_file.h"
#include "decode_frame.h"
#include "detection.h"
#include "frame_builder.h"
#include "frame_bytes.h"
#include "neighbour_discovery.h"
#include "protocol_table.h"
#include "vlan_tags.h"
#include "sample_frames.h"

namespace quillan {
namespace {

using test::ArpFrame;
using test::Bytes;
using test::EthernetFrame;
using test::Ipv4Frame;
using test::ParseIpv4;
using test::Tagged;
using test::ParseMac;
using test::Ports;

const test::Mac kMaker = ParseMac("02:5C:B1:20:05:00");
const test::Mac kHost = ParseMac("0A:1B:2C:3D:4E:5F");
// The maker's OUI with one byte off, in each of its three bytes.
const test::Mac kNearMakers[] = {ParseMac("03:5C:B1:20:05:00"), ParseMac("02:5D:B1:20:05:00"),
                                 ParseMac("02:5C:B0:20:05:00")};

const test::Ipv6 kGlobal = test::ParseIpv6("2001:db8::7");
const test::Ipv6 kLinkLocal = test::ParseIpv6("fe80::5c:b1ff:fe20:500");
const test::Ipv6 kGroup = test::ParseIpv6("ff02::1");

// Every row of the protocol table and the neighbour discovery frames, tagged
// and untagged, from one source.
std::vector<Bytes> EveryKindFrom(const test::Mac& src) {
  const test::Ipv4 ip = ParseIpv4("10.0.0.7");
  const test::Ipv4 zero = ParseIpv4("0.0.0.0");
  const test::Ipv4 gateway = ParseIpv4("10.0.0.1");
  std::vector<Bytes> frames = {
      ArpFrame(src, ip, gateway),
      ArpFrame(src, ip, gateway, true, kHost),
      ArpFrame(src, zero, ip),  // a probe
      test::RarpFrame(src),
      Ipv4Frame(kHost, src, 17, ip, gateway, Ports(68, 67)),
      Ipv4Frame(kHost, src, 6, ip, gateway, Ports(443, 5000)),
      Ipv4Frame(kHost, src, 1, ip, gateway, Bytes(8)),
      Ipv4Frame(kHost, src, 17, zero, gateway, Ports(68, 67)),
      Ipv4Frame(kHost, src, 2, ip, gateway, Bytes(8)),  // IGMP: no address in the record
      EthernetFrame(kHost, src, 0x86DD, Bytes(46)),
      test::NeighbourSolicitation(src, kGlobal, false),
      test::NeighbourSolicitation(src, kGlobal, true),  // a probe
      test::NeighbourFrame(src, 136, kLinkLocal, kGlobal),
      test::NeighbourFrame(src, 136, kLinkLocal, kGroup),  // a group is no one's address
      test::NeighbourFrame(src, 135, kGroup, kGlobal),
      EthernetFrame(kHost, src, 0x0200, Bytes(46)),
      EthernetFrame(kHost, src, 0x88CC, Bytes(46)),
  };
  const std::size_t untagged = frames.size();
  for (std::size_t i = 0; i < untagged; ++i) {
    frames.push_back(Tagged(frames[i], 0x8100));
    frames.push_back(Tagged(frames[i], 0x88A8));
    frames.push_back(Tagged(frames[i], 0x9100, 0x2007));
    frames.push_back(Tagged(frames[i], 0x8100, 0));  // a priority tag
    frames.push_back(Tagged(Tagged(frames[i], 0x8100, 40), 0x88A8, 100));
    frames.push_back(Tagged(Tagged(frames[i], 0x8100, 40), 0x9100, 100));
    frames.push_back(Tagged(Tagged(Tagged(frames[i], 0x8100, 7), 0x8100, 40), 0x88A8, 100));
    frames.push_back(Tagged(frames[i], 0x8101));  // no tag: another type
  }
  return frames;
}

std::vector<Bytes> VariedFrames() {
  std::vector<Bytes> frames;
  const auto add = [&frames](const std::vector<Bytes>& more) {
    frames.insert(frames.end(), more.begin(), more.end());
  };
  add(EveryKindFrom(kMaker));
  add(EveryKindFrom(kHost));
  for (const test::Mac& near : kNearMakers) add(EveryKindFrom(near));
  // The maker's frames cut at every length: addresses and type missing.
  for (const Bytes& whole : EveryKindFrom(kMaker))
    for (std::size_t length = 0; length < whole.size() && length <= 90; ++length)
      frames.emplace_back(whole.begin(), whole.begin() + static_cast<long>(length));
  // Headers that do not vouch for the sender address, and one with options
  // that does: each field the engine checks, off by one.
  const Bytes arp = ArpFrame(kMaker, ParseIpv4("10.0.0.7"), ParseIpv4("10.0.0.1"));
  const Bytes udp = Ipv4Frame(test::kBroadcast, kMaker, 17, ParseIpv4("10.0.0.7"),
                              ParseIpv4("10.0.0.255"), Ports(9, 9));
  const struct {
    const Bytes& frame;
    std::size_t offset;
    std::uint8_t value;
  } patches[] = {{arp, 15, 6},    {arp, 14, 1},   {arp, 16, 0x7a}, {arp, 17, 0x01},
                 {arp, 18, 37},   {arp, 19, 0xaa}, {arp, 19, 6},   {udp, 14, 0x65},
                 {udp, 14, 0x44}, {udp, 14, 0x46}, {udp, 14, 0x35}, {udp, 14, 0x4f}};
  // Neighbour discovery: the version, next header, hop limit, code and type
  // off; the addresses unspecified, a group, or cut.
  const Bytes advert = test::NeighbourFrame(kMaker, 136, kLinkLocal, kGlobal);
  const Bytes asking = test::NeighbourFrame(kMaker, 135, kLinkLocal, kGlobal);
  const struct {
    const Bytes& frame;
    std::size_t offset;
    std::uint8_t value;
  } ipv6Patches[] = {{advert, 14, 0x40}, {advert, 20, 17}, {advert, 21, 64}, {advert, 55, 1},
                     {advert, 54, 137}, {advert, 54, 134}, {advert, 62, 0xff}, {asking, 22, 0xff},
                     {asking, 22, 0}, {asking, 23, 0}};
  for (const auto& p : ipv6Patches) {
    Bytes frame = p.frame;
    frame[p.offset] = p.value;
    frames.push_back(frame);
    frames.push_back(Tagged(frame));
    frames.push_back(Tagged(Tagged(frame, 0x8100, 40), 0x88A8, 100));
  }
  Bytes unspecifiedTarget = advert;
  std::fill(unspecifiedTarget.begin() + 62, unspecifiedTarget.begin() + 78, 0);
  frames.push_back(unspecifiedTarget);
  Bytes fromNowhere = asking;  // a probe now, for the same target
  std::fill(fromNowhere.begin() + 22, fromNowhere.begin() + 38, 0);
  frames.push_back(fromNowhere);
  frames.push_back(Tagged(fromNowhere, 0x8100, 40));
  for (const auto& p : patches) {
    Bytes frame = p.frame;
    frame[p.offset] = p.value;
    frames.push_back(frame);
    // The same behind one and two tags.
    frames.push_back(Tagged(frame));
    frames.push_back(Tagged(Tagged(frame, 0x8100, 40), 0x88A8, 100));
  }
  // The benchmark's office mix, with its maker devices.
  sample::FrameMix mix(11, 64);
  for (int i = 0; i < 5000; ++i) frames.push_back(mix.Next());
  return frames;
}

std::string Hex(const std::uint8_t* data, std::uint32_t length) {
  std::string text;
  char byte[4];
  for (std::uint32_t i = 0; i < length && i < 48; ++i) {
    std::snprintf(byte, sizeof byte, "%02x ", data[i]);
    text += byte;
  }
  return text;
}

bool MakerIpv6(const std::uint8_t* data, std::uint32_t length, TagReading tags) {
  const FrameBytes frame(data, length);
  const FrameBytes packet = ReadVlanTags(frame, tags).packet;
  return tags == TagReading::kVlanTags && frame.Has(6, 3) &&
         std::equal(kMakerOuiBytes.begin(), kMakerOuiBytes.end(), frame.At(6)) &&
         packet.Has(kTypeOffset, 2) && packet.Be16(kTypeOffset) == kIpv6Type;
}

// Both readings: the window's fixed offsets (tagged frames are no device),
// and the front end's, past up to two VLAN tags. Frames here carry their
// tags in the frame; a tag the adapter took off is the live tests' part.
class KernelFilter : public testing::TestWithParam<TagReading> {};

TEST_P(KernelFilter, PassesExactlyTheFramesWhoseRecordCanNameADevice) {
  const TagReading tags = GetParam();
  const std::string path = test::ScratchPath("kernel-filter.pcap");
  test::WriteCaptureFile(path, VariedFrames());
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* file = pcap_open_offline(path.c_str(), errbuf);
  ASSERT_NE(nullptr, file) << errbuf;
  bpf_program program{};
  const std::string filter = DeviceFrameFilter(tags);
  ASSERT_EQ(0, pcap_compile(file, &program, filter.c_str(), 1, PCAP_NETMASK_UNKNOWN))
      << pcap_geterr(file) << "\n" << filter;

  PacketCounters counters;
  PacketSummary record{};
  int frames = 0, passed = 0, mismatches = 0, taggedDevices = 0, neighbourFrames = 0,
      ipv6Passed = 0;
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  while (pcap_next_ex(file, &header, &data) == 1) {
    FrameSender sender;
    DecodeFrame(data, header->caplen, DefaultFilterSettings(), counters, record, sender, tags);
    const bool neighbour = IsMakerNeighbourFrame(sender);
    const bool engine =
        (IsMakerDeviceFrame(record) && EthernetSenderIsSound(data, header->caplen, tags)) ||
        neighbour;
    if (engine && sender.vlan != 0) ++taggedDevices;
    neighbourFrames += neighbour;
    const bool kernel = pcap_offline_filter(&program, header, data) != 0;
    passed += kernel;
    // Reading tags, the filter passes every IPv6 frame of the maker's: the
    // decoder picks the claims among them.
    const bool ipv6 = MakerIpv6(data, header->caplen, tags);
    ipv6Passed += kernel && ipv6 && !engine;
    if (engine != kernel && !(kernel && ipv6) && ++mismatches <= 10)
      ADD_FAILURE() << "frame " << frames << " (" << header->caplen << " bytes): engine "
                    << engine << ", filter " << kernel << "\n" << Hex(data, header->caplen);
    ++frames;
  }
  pcap_freecode(&program);
  pcap_close(file);
  EXPECT_EQ(0, mismatches) << filter;
  // Both ways were taken, many times.
  EXPECT_GT(passed, 100);
  EXPECT_GT(frames - passed, 1000);
  // Reading tags finds devices behind them; the fixed offsets never do.
  // Only the front end's reading keeps IPv6 addresses.
  if (tags == TagReading::kVlanTags) {
    EXPECT_GT(taggedDevices, 100);
    EXPECT_GT(neighbourFrames, 30);
    EXPECT_GT(ipv6Passed, 30);  // the malformed and cut ones among them
  } else {
    EXPECT_EQ(0, taggedDevices);
    EXPECT_EQ(0, neighbourFrames);
    EXPECT_EQ(0, ipv6Passed);
  }
}

INSTANTIATE_TEST_SUITE_P(Readings, KernelFilter,
                         testing::Values(TagReading::kFixedOffsets, TagReading::kVlanTags),
                         [](const testing::TestParamInfo<TagReading>& info) {
                           return info.param == TagReading::kVlanTags ? std::string("VlanTags")
                                                                      : std::string("FixedOffsets");
                         });

}  // namespace
}  // namespace quillan
