// `quillan read` over Linux cooked captures (what `tcpdump -i any` writes),
// in both header layouts, and over link types it does not read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_file.h"
#include "frame_builder.h"
#include "quillan_binary.h"

namespace quillan::test {
namespace {

constexpr int kLinkSll = 113;   // DLT_LINUX_SLL
constexpr int kLinkSll2 = 276;  // DLT_LINUX_SLL2
constexpr std::uint16_t kArphrdEther = 1;
constexpr std::uint16_t kArphrdTunnel = 768;
constexpr std::uint16_t kToUs = 0;
constexpr std::uint16_t kBroadcastIn = 1;

const Mac kRg73 = ParseMac("02:5C:B1:20:05:00");
const Mac kVt300 = ParseMac("02:5C:B1:04:00:7F");
const Mac kVb700 = ParseMac("02:5C:B1:65:00:01");
const Mac kHost = ParseMac("0A:1B:2C:3D:4E:5F");
const Mac kPeer = ParseMac("00:11:22:33:44:55");

struct Format {
  const char* name;
  int linkType;
  Bytes (*frame)(const CookedHeader&, const Bytes&);
  std::size_t headerBytes;
};
const Format kFormats[] = {
    {"LINUX_SLL", kLinkSll, SllFrame, 16},
    {"LINUX_SLL2", kLinkSll2, Sll2Frame, 20},
};

Bytes Address(const Mac& mac) { return Bytes(mac.begin(), mac.end()); }

CookedHeader From(const Mac& mac, std::uint16_t protocol, std::uint16_t packetType = kToUs) {
  return {packetType, kArphrdEther, Address(mac), protocol};
}

Bytes Cut(Bytes frame, std::size_t length) {
  frame.resize(length);
  return frame;
}

// A listing's text in JSON: a placeholder (a field the frame does not
// carry) is null; ports are numbers.
std::string JsonText(const std::string& text) {
  return text.find("--") == 0 ? "null" : "\"" + text + "\"";
}
std::string JsonPort(const std::string& port) { return port == "--" ? "null" : port; }

// What `read --json` prints for one frame; a cooked frame carries no
// destination MAC.
std::string JsonRow(std::size_t id, const char* protocol, const char* srcIp,
                    const char* srcMac, const char* srcPort, const char* dstIp,
                    const char* dstPort, std::size_t capLen) {
  return "{\"number\":" + std::to_string(id) + ",\"protocol\":\"" + protocol +
         "\",\"src_ip\":" + JsonText(srcIp) + ",\"src_mac\":" + JsonText(srcMac) +
         ",\"src_port\":" + JsonPort(srcPort) + ",\"dst_ip\":" + JsonText(dstIp) +
         ",\"dst_mac\":null,\"dst_port\":" + JsonPort(dstPort) +
         ",\"captured_length\":" + std::to_string(capLen) + "}\n";
}

struct RowCase {
  const char* what;
  Bytes frame;
  const char* protocol;
  const char* srcIp;
  const char* srcMac;
  const char* srcPort;
  const char* dstIp;
  const char* dstPort;
};

std::vector<RowCase> RowCases(const Format& f) {
  const Bytes udp = PacketOf(Ipv4Frame(kBroadcast, kHost, 17, ParseIpv4("10.0.0.5"),
                                       ParseIpv4("10.0.0.255"), Ports(5000, 6000)));
  const Bytes arp = PacketOf(ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")));
  const Bytes tcp = PacketOf(Ipv4Frame(kPeer, kHost, 6, ParseIpv4("172.16.0.1"),
                                       ParseIpv4("172.16.0.2"), Ports(40000, 80, 20)));
  const std::size_t h = f.headerBytes;
  const CookedHeader tunnel{kToUs, kArphrdTunnel, {0x02, 0x5C, 0xB1, 0x20}, 0x0800};
  const CookedHeader noAddress{kToUs, 0xFFFE, {}, 0x0800};
  return {
      {"ARP", f.frame(From(kRg73, 0x0806), arp), "ARP", "192.168.1.20", "02:5C:B1:20:05:00",
       "--", "192.168.1.1", "--"},
      {"UDP to the broadcast address", f.frame(From(kHost, 0x0800, kBroadcastIn), udp), "UDP",
       "10.0.0.5", "0A:1B:2C:3D:4E:5F", "5000", "10.0.0.255", "6000"},
      {"sent by the host itself", f.frame(From(kVt300, 0x0800, kPacketOutgoing), tcp), "TCP",
       "172.16.0.1", "02:5C:B1:04:00:7F", "40000", "172.16.0.2", "80"},
      {"IPv4 protocol 2",
       f.frame(From(kHost, 0x0800),
               PacketOf(Ipv4Frame(kPeer, kHost, 2, ParseIpv4("10.0.0.1"),
                                  ParseIpv4("224.0.0.1"), Bytes(8)))),
       "unknown IP package", "----------", "0A:1B:2C:3D:4E:5F", "--", "----------", "--"},
      {"IPv6", f.frame(From(kHost, 0x86DD), Bytes(40)), "Unknown Ethernet", "----------",
       "0A:1B:2C:3D:4E:5F", "--", "----------", "--"},
      {"RARP", f.frame(From(kHost, 0x8035), PacketOf(RarpFrame(kHost))), "RARP", "----------",
       "0A:1B:2C:3D:4E:5F", "--", "----------", "--"},
      {"4-byte tunnel address", f.frame(tunnel, tcp), "TCP", "172.16.0.1",
       "--:--:--:--:--:--", "40000", "172.16.0.2", "80"},
      {"no link-layer address", f.frame(noAddress, tcp), "TCP", "172.16.0.1",
       "--:--:--:--:--:--", "40000", "172.16.0.2", "80"},
      {"cut inside the source address", Cut(f.frame(From(kHost, 0x0800), tcp), h + 14), "TCP",
       "----------", "0A:1B:2C:3D:4E:5F", "--", "----------", "--"},
      {"cut after the source address", Cut(f.frame(From(kHost, 0x0800), tcp), h + 16), "TCP",
       "172.16.0.1", "0A:1B:2C:3D:4E:5F", "--", "----------", "--"},
      {"cut before the IPv4 protocol byte", Cut(f.frame(From(kHost, 0x0800), tcp), h + 9),
       "unknown IP package", "----------", "0A:1B:2C:3D:4E:5F", "--", "----------", "--"},
      {"header alone", Cut(f.frame(From(kRg73, 0x0806), arp), h), "ARP", "----------",
       "02:5C:B1:20:05:00", "--", "----------", "--"},
      {"no bytes at all", Bytes{}, "Unknown Ethernet", "----------", "--:--:--:--:--:--", "--",
       "----------", "--"},
  };
}

// Headers cut short differ by layout: LINUX_SLL2 begins with the protocol
// type and ends with the address, LINUX_SLL the other way round.
TEST(ReadCooked, HeaderCutShort) {
  const Bytes arp = PacketOf(ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")));
  struct Case {
    const Format& format;
    std::size_t length;
    const char* protocol;
    const char* srcMac;
  };
  const Case cases[] = {
      {kFormats[0], 12, "Unknown Ethernet", "02:5C:B1:20:05:00"},  // address, no protocol
      {kFormats[0], 8, "Unknown Ethernet", "--:--:--:--:--:--"},   // part of the address
      {kFormats[1], 12, "ARP", "--:--:--:--:--:--"},               // protocol, no address
      {kFormats[1], 18, "ARP", "02:5C:B1:20:05:00"},               // protocol and address
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format.name) + " cut to " + std::to_string(c.length));
    const std::string path = ScratchPath("cooked-cut.pcap");
    WriteCaptureFile(path, {Cut(c.format.frame(From(kRg73, 0x0806), arp), c.length)},
                     c.format.linkType);
    const ProcessResult r = RunQuillan({"read", "--json", path});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(JsonRow(0, c.protocol, "----------", c.srcMac, "--", "----------", "--", c.length),
              r.out);
  }
}

TEST(ReadCooked, FramesDecodeAsEthernetFramesDo) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const std::vector<RowCase> cases = RowCases(f);
    std::vector<Bytes> frames;
    std::string json, rows;
    for (std::size_t i = 0; i < cases.size(); ++i) {
      const RowCase& c = cases[i];
      frames.push_back(c.frame);
      json += JsonRow(i, c.protocol, c.srcIp, c.srcMac, c.srcPort, c.dstIp, c.dstPort,
                      c.frame.size());
      rows += std::to_string(i) + "\t" + c.protocol + "\t" + c.srcIp + "\n";
    }
    const std::string path = ScratchPath("cooked.pcap");
    WriteCaptureFile(path, frames, f.linkType);

    const ProcessResult listed = RunQuillan({"read", path, "--json"});
    EXPECT_EQ(0, listed.exitCode) << listed.err;
    EXPECT_EQ("", listed.err);
    EXPECT_EQ(json, listed.out);
    const ProcessResult tsv = RunQuillan({"read", path});
    EXPECT_EQ(rows, tsv.out);
  }
}

// The maker's devices are found as in Ethernet captures, except in frames
// the capturing host sent: those never report a device.
TEST(ReadCooked, DevicesLikeEthernetButNeverFromOutgoingFrames) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const Bytes vt300Arp = PacketOf(ArpFrame(kVt300, ParseIpv4("10.0.0.20"), ParseIpv4("10.0.0.1")));
    const Bytes vb700Udp = PacketOf(Ipv4Frame(kBroadcast, kVb700, 17, ParseIpv4("10.0.0.30"),
                                              ParseIpv4("10.0.0.255"), Ports(9, 9)));
    const CookedHeader tunnel{kToUs, kArphrdTunnel, {0x02, 0x5C, 0xB1, 0x20}, 0x0800};
    const std::vector<Bytes> frames = {
        // The host's own frames, from a maker's address: listed, never a device.
        f.frame(From(kRg73, 0x0806, kPacketOutgoing),
                PacketOf(ArpFrame(kRg73, ParseIpv4("10.0.0.10"), ParseIpv4("10.0.0.1")))),
        f.frame(From(kRg73, 0x0800, kPacketOutgoing), vb700Udp),
        // An address that is not a MAC address is never a maker's.
        f.frame(tunnel, vb700Udp),
        f.frame(From(kVt300, 0x0806), vt300Arp),
        f.frame(From(kVb700, 0x0800, kBroadcastIn), vb700Udp),
        f.frame(From(kVt300, 0x0806), vt300Arp),
        // Cut inside the sender address: nothing to report.
        Cut(f.frame(From(kRg73, 0x0806), vt300Arp), f.headerBytes + 16),
    };
    const std::string path = ScratchPath("cooked-devices.pcap");
    WriteCaptureFile(path, frames, f.linkType);

    const ProcessResult tsv = RunQuillan({"read", path, "--devices"});
    EXPECT_EQ(0, tsv.exitCode) << tsv.err;
    EXPECT_EQ("", tsv.err);
    EXPECT_EQ(
        "02:5C:B1:04:00:7F\tVT300\t10.0.0.20\t-\n"
        "02:5C:B1:65:00:01\tVB700\t10.0.0.30\t-\n",
        tsv.out);

    // The time is the capture time of the frame that found the device: the
    // fixture's frames are one second apart from 2023-11-14T22:13:20Z.
    const ProcessResult json = RunQuillan({"read", path, "--devices", "--json"});
    EXPECT_EQ(0, json.exitCode) << json.err;
    EXPECT_EQ(
        "{\"mac\":\"02:5C:B1:04:00:7F\",\"model\":\"VT300\",\"ip\":\"10.0.0.20\",\"vlan\":null,"
        "\"adapter\":\"" + path + "\",\"first_seen\":\"2023-11-14T22:13:23.000Z\"}\n"
        "{\"mac\":\"02:5C:B1:65:00:01\",\"model\":\"VB700\",\"ip\":\"10.0.0.30\",\"vlan\":null,"
        "\"adapter\":\"" + path + "\",\"first_seen\":\"2023-11-14T22:13:24.000Z\"}\n",
        json.out);
  }
}

// A cooked capture keeps no VLAN tag: a frame that had two arrives with the
// header saying ARP and the packet beginning with what is left of the inner
// tag. Its bytes at the sender's offset are no address of the device.
TEST(ReadCooked, NoDeviceFromAPacketThatIsNotWhatTheHeaderSays) {
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.name);
    const Bytes arp = ArpFrame(kRg73, ParseIpv4("10.0.0.20"), ParseIpv4("10.0.0.1"));
    const std::string path = ScratchPath("cooked-left-of-tag.pcap");
    WriteCaptureFile(path, {f.frame(From(kRg73, 0x0806), PacketOf(Tagged(Tagged(arp)))),
                            f.frame(From(kVt300, 0x0806), PacketOf(Tagged(arp)))},
                     f.linkType);
    const ProcessResult r = RunQuillan({"read", path, "--devices"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ("", r.out);
  }
}

// Any other link type is refused before anything is printed, naming it and
// the link types that are read.
TEST(ReadCooked, OtherLinkTypesAreRefusedByName) {
  struct Case {
    int linkType;
    const char* named;
  };
  // The numbers are the file's, as pcap-linktype(7) lists them: the library
  // writes DLT_RAW (12) as LINKTYPE_RAW (101).
  for (const Case& c : {Case{12, "RAW (101)"}, Case{105, "IEEE802_11 (105)"}}) {
    for (const char* devices : {"", "--devices"}) {
      SCOPED_TRACE(std::string(c.named) + " " + devices);
      const std::string path = ScratchPath("other-link.pcap");
      WriteCaptureFile(path, {RarpFrame(kHost), ArpFrame(kRg73, ParseIpv4("10.0.0.1"),
                                                         ParseIpv4("10.0.0.2"))},
                       c.linkType);
      std::vector<std::string> args = {"read", path};
      if (*devices) args.push_back(devices);
      const ProcessResult r = RunQuillan(args);
      EXPECT_EQ(1, r.exitCode);
      EXPECT_EQ("", r.out);
      EXPECT_EQ("quillan: " + path + ": link type " + c.named +
                    " is not read; read takes EN10MB (1), LINUX_SLL (113), LINUX_SLL2 (276)\n",
                r.err);
    }
  }
}

// A file whose second section changes the link type ends there: what the
// first section held is printed, then the fault is named.
TEST(ReadCooked, SectionOfAnotherLinkTypeEndsTheReading) {
  const std::string path = ScratchPath("sections.pcapng");
  WritePcapngFile(path, {{1, {ArpFrame(kRg73, ParseIpv4("10.0.0.1"), ParseIpv4("10.0.0.9")),
                              RarpFrame(kHost)}},
                         {101, {PacketOf(ArpFrame(kVt300, ParseIpv4("10.0.0.2"),
                                                  ParseIpv4("10.0.0.9")))}}});
  const ProcessResult r = RunQuillan({"read", path});
  EXPECT_EQ(1, r.exitCode);
  EXPECT_EQ("0\tARP\t10.0.0.1\n1\tRARP\t----------\n", r.out);
  EXPECT_EQ(0u, r.err.find("quillan: " + path + ": read error after 2 frames: ")) << r.err;
}

}  // namespace
}  // namespace quillan::test
