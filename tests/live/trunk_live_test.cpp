// A sensor on a trunk port: devices behind one VLAN tag and behind two (40
// inside 100) found by `scan` and recorded by `watch` with their VLAN, on
// real frames. On veth the kernel takes the outer 802.1Q or 802.1ad tag off
// the frame and the capture library puts it back; 0x9100 stays in the
// frame: both ways are here.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_process.h"
#include "frame_builder.h"
#include "live_env.h"
#include "live_frames.h"
#include "quillan_binary.h"
#include "watch_output.h"

namespace quillan::test {
namespace {

using std::chrono::seconds;
using Stream = ChildProcess::Stream;

const Mac kIn10 = ParseMac("02:5C:B1:44:02:00");
const Mac kIn20 = ParseMac("02:5C:B1:20:05:00");
const Mac kIn30 = ParseMac("02:5C:B1:3A:0F:FF");
const Mac kIn40Of100 = ParseMac("02:5C:B1:04:00:7F");
const Mac kIn41Of100 = ParseMac("02:5C:B1:21:00:07");

Bytes Arp(const Mac& mac, const char* ip) {
  return ArpFrame(mac, ParseIpv4(ip), ParseIpv4("10.0.0.1"));
}

// The trunk's frames: six devices and, between them, frames of other makers
// and of the maker's that show none (a malformed ARP behind two tags, three
// tags, an ARP probe behind a tag).
std::vector<Bytes> TrunkFrames() {
  Bytes malformed = Arp(kSentinel, "10.0.0.66");
  malformed[19] = 5;  // a hardware address of five bytes
  return {
      Tagged(Arp(kNotMaker, "10.0.0.50"), 0x8100, 10),
      Tagged(Udp(kIn10, "10.0.10.7"), 0x8100, 10),
      Tagged(Arp(kIn20, "10.0.20.7"), 0x88A8, 20),
      Tagged(Udp(kIn30, "10.0.30.7"), 0x9100, 30),
      Tagged(Tagged(Arp(kIn40Of100, "10.0.40.7"), 0x8100, 40), 0x88A8, 100),
      Tagged(Tagged(Udp(kIn41Of100, "10.0.41.7"), 0x8100, 41), 0x8100, 100),
      Tagged(Tagged(malformed, 0x8100, 40), 0x88A8, 100),
      Tagged(Tagged(Tagged(Udp(kSentinel, "10.0.0.67"), 0x8100, 7), 0x8100, 40), 0x88A8, 100),
      Tagged(ArpFrame(kSentinel, ParseIpv4("0.0.0.0"), ParseIpv4("10.0.0.68")), 0x8100, 10),
      Udp(kSentinel, "10.0.0.99"),
  };
}

const char kTrunkDevices[] =
    "02:5C:B1:44:02:00\tVB85LT\t10.0.10.7\t10\n"
    "02:5C:B1:20:05:00\tRG73\t10.0.20.7\t20\n"
    "02:5C:B1:3A:0F:FF\tVB18(K)\t10.0.30.7\t30\n"
    "02:5C:B1:04:00:7F\tVT300\t10.0.40.7\t40\n"
    "02:5C:B1:21:00:07\tDL6\t10.0.41.7\t41\n"
    "02:5C:B1:65:00:01\tVB700\t10.0.0.99\t-\n";

// With the kernel filter and with every frame decoded: the same devices.
TEST(TrunkLive, ScanFindsTaggedAndDoubleTaggedDevicesWithTheirVlan) {
  for (const std::vector<std::string>& mode :
       {std::vector<std::string>{}, std::vector<std::string>{"--every-frame"}}) {
    SCOPED_TRACE(mode.empty() ? "kernel filter" : "every frame");
    PeerInjector peer(Live().peerNamespace, Live().busyPeer);
    std::vector<std::string> args = {"scan", "-i", Live().busy};
    args.insert(args.end(), mode.begin(), mode.end());
    ChildProcess q(QuillanCommand(args));
    ASSERT_TRUE(q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q.Err();
    for (const Bytes& frame : TrunkFrames()) peer.Send(frame);
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, 6, seconds(10))) << q.Out();
    q.Signal(SIGTERM);
    const ProcessResult r = q.Wait();
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(kTrunkDevices, r.out);
    // The kernel passes the devices' frames and nothing else of the trunk.
    if (mode.empty())
      EXPECT_NE(std::string::npos, r.err.find("6 devices found, 6 frames decoded (kernel filter"))
          << r.err;
  }
}

// The watcher keeps each device's VLAN; one that shows up in another VLAN
// of the same trunk has moved. The readers filter by VLAN.
TEST(TrunkLive, WatchRecordsEachDevicesVlanAndAMoveToAnotherVlan) {
  const ScratchDir dir("trunk");
  const std::string db = dir / "inventory.db";
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);
  ChildProcess q(QuillanCommand(
      {"watch", "-i", Live().busy, "--db", db, "--sensor", "s1", "--json"}));
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q.Err();
  for (const Bytes& frame : TrunkFrames()) peer.Send(frame);
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 6, seconds(10))) << q.Out();
  // The device of VLAN 40 inside 100 now in VLAN 20 alone.
  peer.Send(Tagged(Arp(kIn40Of100, "10.0.40.7"), 0x8100, 20));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 7, seconds(10))) << q.Out();
  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();
  EXPECT_EQ(0, r.exitCode) << r.err;

  std::vector<std::string> events;
  for (const std::string& line : Lines(r.out))
    events.push_back(Field(line, "event") + " " + Field(line, "mac") + " " + Field(line, "vlan") +
                     " " + Field(line, "old_adapter"));
  const std::string& busy = Live().busy;
  EXPECT_EQ((std::vector<std::string>{
                "new 02:5C:B1:44:02:00 10 ", "new 02:5C:B1:20:05:00 20 ",
                "new 02:5C:B1:3A:0F:FF 30 ", "new 02:5C:B1:04:00:7F 40 ",
                "new 02:5C:B1:21:00:07 41 ", "new 02:5C:B1:65:00:01  ",
                "moved 02:5C:B1:04:00:7F 20 " + busy}),
            events);

  const ProcessResult in20 = RunQuillan({"inventory", "--db", db, "--vlan", "20", "--csv"});
  EXPECT_EQ(0, in20.exitCode) << in20.err;
  const std::vector<std::string> rows = Lines(in20.out);
  ASSERT_EQ(3u, rows.size()) << in20.out;
  EXPECT_EQ("mac,model,ip,adapter,first_seen,last_seen,sensor,state,changes,vlan,ipv6", rows[0]);
  EXPECT_EQ(0u, rows[1].find("02:5C:B1:04:00:7F,VT300,10.0.40.7,")) << rows[1];
  EXPECT_EQ(0u, rows[2].find("02:5C:B1:20:05:00,RG73,10.0.20.7,")) << rows[2];
  EXPECT_EQ(",20,", rows[1].substr(rows[1].size() - 4));
  const ProcessResult untagged = RunQuillan({"inventory", "--db", db, "--vlan", "none"});
  EXPECT_EQ(0, untagged.exitCode) << untagged.err;
  ASSERT_EQ(1u, Lines(untagged.out).size()) << untagged.out;
  EXPECT_EQ(0u, untagged.out.find("02:5C:B1:65:00:01\tVB700\t10.0.0.99\t"));
  EXPECT_EQ("\t0\t-\t-", Lines(untagged.out)[0].substr(Lines(untagged.out)[0].size() - 6));
  const ProcessResult moved = RunQuillan({"events", "--db", db, "--vlan", "20", "--json"});
  EXPECT_EQ(0, moved.exitCode) << moved.err;
  std::vector<std::string> kinds;
  for (const std::string& line : Lines(moved.out))
    kinds.push_back(Field(line, "event") + " " + Field(line, "mac"));
  EXPECT_EQ((std::vector<std::string>{"new 02:5C:B1:20:05:00", "moved 02:5C:B1:04:00:7F"}), kinds);
  const ProcessResult wrong = RunQuillan({"inventory", "--db", db, "--vlan", "4095"});
  EXPECT_EQ(2, wrong.exitCode);
}

// One IP in two VLANs of the trunk is two broadcast domains' business: no
// conflict. The same IP claimed by a third MAC in one of those VLANs is one.
TEST(TrunkLive, WatchSaysAConflictOnlyWithinOneVlan) {
  const ScratchDir dir("trunk-conflict");
  const std::string db = dir / "inventory.db";
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);
  ChildProcess q(QuillanCommand(
      {"watch", "-i", Live().busy, "--db", db, "--sensor", "s1", "--json"}));
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q.Err();
  peer.Send(Tagged(Arp(kIn10, "10.0.9.9"), 0x8100, 10));
  peer.Send(Tagged(Arp(kIn20, "10.0.9.9"), 0x8100, 20));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(10))) << q.Out();
  peer.Send(Tagged(Arp(kIn30, "10.0.9.9"), 0x8100, 20));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 4, seconds(10))) << q.Out();
  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();
  EXPECT_EQ(0, r.exitCode) << r.err;
  std::vector<std::string> events;
  for (const std::string& line : Lines(r.out))
    events.push_back(Field(line, "event") + " " + Field(line, "mac") + " " + Field(line, "vlan") +
                     " " + Field(line, "other_mac"));
  EXPECT_EQ((std::vector<std::string>{"new 02:5C:B1:44:02:00 10 ", "new 02:5C:B1:20:05:00 20 ",
                                      "new 02:5C:B1:3A:0F:FF 20 ",
                                      "ip-conflict 02:5C:B1:3A:0F:FF 20 02:5C:B1:20:05:00"}),
            events);
}

// IPv6 addresses from neighbour discovery, behind tags and not: a
// solicitation's source, an advertisement's target, a probe's tentative
// target; a device heard over IPv6 alone is listed without IPv4. A probe for
// an address another MAC holds in the same VLAN is a conflict over it; the
// same address in another VLAN, or cut and malformed frames, are nothing.
TEST(TrunkLive, WatchKeepsTheIpv6AddressesOfNeighbourDiscovery) {
  const ScratchDir dir("trunk-ipv6");
  const std::string db = dir / "inventory.db";
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);
  ChildProcess q(QuillanCommand(
      {"watch", "-i", Live().busy, "--db", db, "--sensor", "s1", "--json"}));
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q.Out();
  const Ipv6 linkLocal = ParseIpv6("fe80::5c:b1ff:fe44:200");
  const Ipv6 global = ParseIpv6("2001:db8:40::7");
  const Ipv6 none{};
  Bytes cut = NeighbourFrame(kIn20, 136, linkLocal, ParseIpv6("2001:db8:40::99"));
  cut.resize(70);
  Bytes routed = NeighbourFrame(kIn20, 136, linkLocal, ParseIpv6("2001:db8:40::98"));
  routed[21] = 64;  // a hop limit a router lowered
  // kIn10 in VLAN 40: an IPv4 frame, then its addresses.
  peer.Send(Tagged(Arp(kIn10, "10.0.40.10"), 0x8100, 40));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(10))) << q.Out();
  peer.Send(Tagged(NeighbourFrame(kIn10, 135, linkLocal, global), 0x8100, 40));
  peer.Send(Tagged(NeighbourFrame(kIn10, 136, linkLocal, global), 0x8100, 40));
  // kIn20, heard over IPv6 alone, untagged: its probe, and frames of nothing.
  peer.Send(Tagged(cut, 0x8100, 40));
  peer.Send(Tagged(routed, 0x8100, 40));
  peer.Send(NeighbourFrame(kIn20, 135, none, ParseIpv6("2001:db8::20")));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(10))) << q.Out();
  // kIn30 probes kIn10's global address in VLAN 41 (no conflict), then in 40.
  peer.Send(Tagged(NeighbourFrame(kIn30, 135, none, global), 0x8100, 41));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 3, seconds(10))) << q.Out();
  peer.Send(Tagged(NeighbourFrame(kIn30, 135, none, global), 0x8100, 40));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 5, seconds(10))) << q.Out();
  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();
  EXPECT_EQ(0, r.exitCode) << r.err;
  std::vector<std::string> events;
  for (const std::string& line : Lines(r.out))
    events.push_back(Field(line, "event") + " " + Field(line, "mac") + " " + Field(line, "ip") +
                     " " + Field(line, "vlan") + " " + Field(line, "other_mac"));
  EXPECT_EQ((std::vector<std::string>{
                "new 02:5C:B1:44:02:00 10.0.40.10 40 ", "new 02:5C:B1:20:05:00   ",
                "new 02:5C:B1:3A:0F:FF  41 ", "moved 02:5C:B1:3A:0F:FF  40 ",
                "ip-conflict 02:5C:B1:3A:0F:FF 2001:db8:40::7 40 02:5C:B1:44:02:00"}),
            events);

  const ProcessResult inventory = RunQuillan({"inventory", "--db", db, "--csv"});
  EXPECT_EQ(0, inventory.exitCode) << inventory.err;
  const std::vector<std::string> rows = Lines(inventory.out);
  ASSERT_EQ(4u, rows.size()) << inventory.out;
  EXPECT_EQ(0u, rows[1].find("02:5C:B1:20:05:00,RG73,,")) << rows[1];
  EXPECT_EQ(",2001:db8::20", rows[1].substr(rows[1].rfind(','))) << rows[1];
  EXPECT_EQ(0u, rows[2].find("02:5C:B1:3A:0F:FF,")) << rows[2];
  EXPECT_EQ(",2001:db8:40::7", rows[2].substr(rows[2].rfind(','))) << rows[2];
  EXPECT_EQ(0u, rows[3].find("02:5C:B1:44:02:00,VB85LT,10.0.40.10,")) << rows[3];
  EXPECT_EQ(",fe80::5c:b1ff:fe44:200 2001:db8:40::7", rows[3].substr(rows[3].rfind(',')))
      << rows[3];

  const ProcessResult history =
      RunQuillan({"history", "02:5C:B1:44:02:00", "--db", db, "--json"});
  EXPECT_EQ(0, history.exitCode) << history.err;
  std::vector<std::string> intervals;
  for (const std::string& line : Lines(history.out))
    intervals.push_back(Field(line, "what") + " " + Field(line, "value"));
  EXPECT_EQ((std::vector<std::string>{"online ", "ip 10.0.40.10", "adapter " + Live().busy,
                                      "ipv6-global 2001:db8:40::7",
                                      "ipv6-link-local fe80::5c:b1ff:fe44:200"}),
            intervals);
}

}  // namespace
}  // namespace quillan::test
