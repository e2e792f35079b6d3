// `quillan read FILE` over capture files written by the tests: one row per
// frame as the viewer decodes it, numbered from 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_file.h"
#include "frame_builder.h"
#include "quillan_binary.h"

namespace quillan::test {
namespace {

const Mac kHost = ParseMac("0A:1B:2C:3D:4E:5F");
const Mac kPeer = ParseMac("00:11:22:33:44:55");

Bytes Cut(Bytes frame, std::size_t length) {
  frame.resize(length);
  return frame;
}

struct FrameCase {
  const char* what;
  Bytes frame;
  const char* row;  // protocol and source address, as listed
};

std::vector<FrameCase> FrameCases() {
  const Bytes tcp = Ipv4Frame(kPeer, kHost, 6, ParseIpv4("10.0.0.1"),
                              ParseIpv4("10.0.0.2"), Ports(40000, 80, 20));
  return {
      {"ARP request", ArpFrame(kHost, ParseIpv4("192.168.1.57"), ParseIpv4("192.168.1.1")),
       "ARP\t192.168.1.57"},
      {"RARP", RarpFrame(kHost), "RARP\t----------"},
      {"IPv4 protocol 2",
       Ipv4Frame(kPeer, kHost, 2, ParseIpv4("10.0.0.1"), ParseIpv4("224.0.0.1"), Bytes(8)),
       "unknown IP package\t----------"},
      {"TCP", tcp, "TCP\t10.0.0.1"},
      {"UDP from 0.0.0.0",
       Ipv4Frame(kBroadcast, kHost, 17, ParseIpv4("0.0.0.0"),
                 ParseIpv4("255.255.255.255"), Ports(68, 67)),
       "UDP\t0.0.0.0"},
      {"ICMP",
       Ipv4Frame(kPeer, kHost, 1, ParseIpv4("172.16.5.4"), ParseIpv4("172.16.5.1"), Bytes(8)),
       "ICMP\t172.16.5.4"},
      {"PUP", EthernetFrame(kPeer, kHost, 0x0200, Bytes(46)), "PUP\t----------"},
      {"IPv6", EthernetFrame(kPeer, kHost, 0x86DD, Bytes(46)), "Unknown Ethernet\t----------"},
      {"VLAN tag", EthernetFrame(kPeer, kHost, 0x8100, Bytes(46)),
       "Unknown Ethernet\t----------"},
      {"TCP cut inside the source address", Cut(tcp, 28), "TCP\t----------"},
      {"TCP cut after the source address", Cut(tcp, 30), "TCP\t10.0.0.1"},
      {"IPv4 cut before the protocol byte", Cut(tcp, 20),
       "unknown IP package\t----------"},
      {"ARP header alone", Cut(ArpFrame(kHost, ParseIpv4("1.2.3.4"), ParseIpv4("1.2.3.5")), 14),
       "ARP\t----------"},
      {"ten bytes", Cut(tcp, 10), "Unknown Ethernet\t----------"},
      {"no bytes at all", Bytes{}, "Unknown Ethernet\t----------"},
  };
}

TEST(ReadFrames, ListsEveryFrameNumberedFromZero) {
  const std::vector<FrameCase> cases = FrameCases();
  std::vector<Bytes> frames;
  std::string expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    frames.push_back(cases[i].frame);
    expected += std::to_string(i) + "\t" + cases[i].row + "\n";
  }
  const std::string path = ScratchPath("frames.pcap");
  WriteCaptureFile(path, frames);

  const ProcessResult r = RunQuillan({"read", path});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(expected, r.out);
}

TEST(ReadFrames, JsonHoldsEveryTextButThePreview) {
  const std::string path = ScratchPath("frames-json.pcap");
  const Bytes udp = Ipv4Frame(kBroadcast, kHost, 17, ParseIpv4("0.0.0.0"),
                              ParseIpv4("255.255.255.255"), Ports(68, 67));
  WriteCaptureFile(path, {ArpFrame(kHost, ParseIpv4("192.168.1.57"), ParseIpv4("192.168.1.1")),
                          udp, Cut(udp, 35), Bytes{}});
  const ProcessResult r = RunQuillan({"read", path, "--json"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(
      "{\"number\":0,\"protocol\":\"ARP\",\"src_ip\":\"192.168.1.57\","
      "\"src_mac\":\"0A:1B:2C:3D:4E:5F\",\"src_port\":null,\"dst_ip\":\"192.168.1.1\","
      "\"dst_mac\":\"FF:FF:FF:FF:FF:FF\",\"dst_port\":null,\"captured_length\":60}\n"
      "{\"number\":1,\"protocol\":\"UDP\",\"src_ip\":\"0.0.0.0\","
      "\"src_mac\":\"0A:1B:2C:3D:4E:5F\",\"src_port\":68,\"dst_ip\":\"255.255.255.255\","
      "\"dst_mac\":\"FF:FF:FF:FF:FF:FF\",\"dst_port\":67,\"captured_length\":42}\n"
      "{\"number\":2,\"protocol\":\"UDP\",\"src_ip\":\"0.0.0.0\","
      "\"src_mac\":\"0A:1B:2C:3D:4E:5F\",\"src_port\":null,\"dst_ip\":\"255.255.255.255\","
      "\"dst_mac\":\"FF:FF:FF:FF:FF:FF\",\"dst_port\":null,\"captured_length\":35}\n"
      "{\"number\":3,\"protocol\":\"Unknown Ethernet\",\"src_ip\":null,"
      "\"src_mac\":null,\"src_port\":null,\"dst_ip\":null,"
      "\"dst_mac\":null,\"dst_port\":null,\"captured_length\":0}\n",
      r.out);
}

TEST(ReadFrames, CaptureWithoutFramesListsNothing) {
  const std::string path = ScratchPath("empty.pcap");
  WriteCaptureFile(path, {});
  const ProcessResult r = RunQuillan({"read", path});
  EXPECT_EQ(0, r.exitCode);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", r.err);
}

// A long file shows how far the reading has come when standard error is a
// terminal (and standard output is not); the rows are unchanged.
TEST(ReadFrames, LongFileShowsProgressOnATerminal) {
  const std::string path = ScratchPath("long.pcap");
  const Bytes frame = ArpFrame(kHost, ParseIpv4("192.168.1.57"), ParseIpv4("192.168.1.1"));
  const std::size_t count = (9u << 20) / (frame.size() + 16) + 1;  // past 8 MiB
  WriteCaptureFile(path, std::vector<Bytes>(count, frame));

  const ProcessResult shown = RunQuillan({"read", path, "--devices"}, {true});
  EXPECT_EQ(0, shown.exitCode);
  EXPECT_EQ("", shown.out);
  EXPECT_NE(std::string::npos, shown.err.find("quillan: reading " + path + ": ")) << shown.err;
  EXPECT_NE(std::string::npos, shown.err.find("%")) << shown.err;
  // The line is cleared at the end.
  EXPECT_NE(std::string::npos, shown.err.rfind("\r\033[K")) << shown.err;

  const ProcessResult quiet = RunQuillan({"read", path, "--devices"});
  EXPECT_EQ(0, quiet.exitCode);
  EXPECT_EQ("", quiet.err);
}

}  // namespace
}  // namespace quillan::test
