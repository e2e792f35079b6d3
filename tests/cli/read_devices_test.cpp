// `quillan read FILE --devices`: the devices that a scan would report from
// the file's frames, once each, in the order found, in the scan's format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_file.h"
#include "frame_builder.h"
#include "quillan_binary.h"

namespace quillan::test {
namespace {

const Mac kRg73 = ParseMac("02:5C:B1:20:05:00");
const Mac kVt300 = ParseMac("02:5C:B1:04:00:7F");
const Mac kUnknownModel = ParseMac("02:5C:B1:66:00:00");
const Mac kOtherMaker = ParseMac("0A:1B:2C:3D:4E:5F");
const Mac kGateway = ParseMac("00:11:22:33:44:55");

std::vector<Bytes> Frames() {
  return {
      // Not the maker's: never a device.
      ArpFrame(kOtherMaker, ParseIpv4("192.168.1.57"), ParseIpv4("192.168.1.1")),
      // An address probe from 0.0.0.0 does not report the device yet...
      ArpFrame(kVt300, ParseIpv4("0.0.0.0"), ParseIpv4("192.168.1.20")),
      Ipv4Frame(kGateway, kRg73, 17, ParseIpv4("10.1.2.3"), ParseIpv4("10.1.2.255"),
                Ports(5000, 5000)),
      // ...its first frame with a real address does.
      ArpFrame(kVt300, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")),
      // Seen already, whatever the address now.
      Ipv4Frame(kGateway, kRg73, 6, ParseIpv4("10.1.2.4"), ParseIpv4("10.1.2.1"),
                Ports(1, 2)),
      ArpFrame(kVt300, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1"), true, kGateway),
      // Frames without an IPv4 sender address report nothing.
      EthernetFrame(kGateway, kUnknownModel, 0x86DD, Bytes(46)),
      RarpFrame(kUnknownModel),
      Ipv4Frame(kGateway, kUnknownModel, 2, ParseIpv4("10.9.9.9"), ParseIpv4("10.9.9.1"),
                Bytes(8)),
      Ipv4Frame(kGateway, kUnknownModel, 1, ParseIpv4("10.9.9.9"), ParseIpv4("10.9.9.1"),
                Bytes(8)),
  };
}

TEST(ReadDevices, EachDeviceOnceInTheOrderFound) {
  const std::string path = ScratchPath("devices.pcap");
  WriteCaptureFile(path, Frames());
  const ProcessResult r = RunQuillan({"read", path, "--devices"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(
      "02:5C:B1:20:05:00\tRG73\t10.1.2.3\t-\n"
      "02:5C:B1:04:00:7F\tVT300\t192.168.1.20\t-\n"
      "02:5C:B1:66:00:00\tUNKNOWN\t10.9.9.9\t-\n",
      r.out);
}

// A capture from a trunk port: devices behind one tag and behind two (40
// inside 100) with the innermost VLAN; a tag in front of a malformed ARP or
// a third tag names none.
TEST(ReadDevices, DevicesBehindVlanTagsNameTheirVlan) {
  const Bytes arp = ArpFrame(kVt300, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1"));
  Bytes malformed = ArpFrame(kUnknownModel, ParseIpv4("10.9.9.9"), ParseIpv4("10.9.9.1"));
  malformed[19] = 37;  // hardware address length
  const std::string path = ScratchPath("tagged-devices.pcap");
  WriteCaptureFile(
      path, {Tagged(Tagged(malformed, 0x8100, 5), 0x88A8, 100),
             Tagged(Tagged(Tagged(Ipv4Frame(kGateway, kUnknownModel, 17, ParseIpv4("10.9.9.9"),
                                            ParseIpv4("10.9.9.1"), Ports(1, 2)),
                                  0x8100, 7),
                           0x8100, 40),
                    0x88A8, 100),
             Tagged(Tagged(arp, 0x8100, 40), 0x88A8, 100),
             Tagged(Ipv4Frame(kGateway, kRg73, 17, ParseIpv4("10.1.2.3"), ParseIpv4("10.1.2.255"),
                              Ports(5000, 5000)),
                    0x8100, 10),
             ArpFrame(kUnknownModel, ParseIpv4("10.9.9.10"), ParseIpv4("10.9.9.1"))});
  const ProcessResult text = RunQuillan({"read", path, "--devices"});
  EXPECT_EQ(0, text.exitCode) << text.err;
  EXPECT_EQ(
      "02:5C:B1:04:00:7F\tVT300\t192.168.1.20\t40\n"
      "02:5C:B1:20:05:00\tRG73\t10.1.2.3\t10\n"
      "02:5C:B1:66:00:00\tUNKNOWN\t10.9.9.10\t-\n",
      text.out);
  const ProcessResult json = RunQuillan({"read", path, "--devices", "--json"});
  EXPECT_EQ(0, json.exitCode) << json.err;
  EXPECT_NE(std::string::npos, json.out.find("\"ip\":\"192.168.1.20\",\"vlan\":40,")) << json.out;
  EXPECT_NE(std::string::npos, json.out.find("\"ip\":\"10.9.9.10\",\"vlan\":null,")) << json.out;
}

// A malformed ARP (tcpdump's arp-oobr: protocol type 0x7a00, lengths 37 and
// 0xaa) or an IPv4 header of another version names no device; the frame
// listing shows them as it always did.
TEST(ReadDevices, NoDeviceFromAHeaderThatDoesNotVouchForTheAddress) {
  Bytes oobr = ArpFrame(kRg73, ParseIpv4("170.170.170.170"), ParseIpv4("170.170.170.170"));
  oobr[16] = 0x7a, oobr[17] = 0x00, oobr[18] = 37, oobr[19] = 0xaa;
  Bytes version6 = Ipv4Frame(kGateway, kVt300, 17, ParseIpv4("10.1.2.3"),
                             ParseIpv4("10.1.2.255"), Ports(9, 9));
  version6[14] = 0x65;
  const std::string path = ScratchPath("unsound-senders.pcap");
  WriteCaptureFile(path, {oobr, version6});

  const ProcessResult devices = RunQuillan({"read", path, "--devices"});
  EXPECT_EQ(0, devices.exitCode) << devices.err;
  EXPECT_EQ("", devices.out);
  const ProcessResult rows = RunQuillan({"read", path, "--json"});
  EXPECT_NE(std::string::npos, rows.out.find("\"src_ip\":\"170.170.170.170\"")) << rows.out;
  EXPECT_NE(std::string::npos, rows.out.find("\"src_ip\":\"10.1.2.3\"")) << rows.out;
}

// The file stands where a live scan names the adapter; a path can hold any
// byte, and the output stays valid JSON: UTF-8 passes as it is, a byte that
// is not UTF-8 (a lone byte, a surrogate's) becomes U+FFFD. The time is the capture time of the
// frame that found the device (the fixture's frames are one second apart
// from 2023-11-14T22:13:20Z).
TEST(ReadDevices, JsonNamesTheFileEscaped) {
  const std::string name = "odd \"name\" \\ \t \xC3\xBC \xE2\x82\xAC \xF0\x9F\x93\xA6 \xFF \xC3 "
                           "\xED\xA0\x80 \xC0\xAF.pcap";
  const std::string path = ScratchPath(name);
  WriteCaptureFile(path, Frames());
  const ProcessResult r = RunQuillan({"read", "--json", path, "--devices"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  std::string escapedPath = path.substr(0, path.size() - name.size()) +
                            "odd \\\"name\\\" \\\\ \\u0009 \xC3\xBC \xE2\x82\xAC \xF0\x9F\x93\xA6 "
                            "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
                            "\xEF\xBF\xBD\xEF\xBF\xBD.pcap";
  EXPECT_EQ(
      "{\"mac\":\"02:5C:B1:20:05:00\",\"model\":\"RG73\",\"ip\":\"10.1.2.3\",\"vlan\":null,"
      "\"adapter\":\"" + escapedPath + "\",\"first_seen\":\"2023-11-14T22:13:22.000Z\"}\n"
      "{\"mac\":\"02:5C:B1:04:00:7F\",\"model\":\"VT300\",\"ip\":\"192.168.1.20\",\"vlan\":null,"
      "\"adapter\":\"" + escapedPath + "\",\"first_seen\":\"2023-11-14T22:13:23.000Z\"}\n"
      "{\"mac\":\"02:5C:B1:66:00:00\",\"model\":\"UNKNOWN\",\"ip\":\"10.9.9.9\",\"vlan\":null,"
      "\"adapter\":\"" + escapedPath + "\",\"first_seen\":\"2023-11-14T22:13:29.000Z\"}\n",
      r.out);
}

// Beyond what the seen list's text holds, every device is still reported
// exactly once.
TEST(ReadDevices, MoreDevicesThanTheSeenListHoldsAreEachReportedOnce) {
  std::vector<Bytes> frames;
  std::string expected;
  constexpr int kDevices = 700;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kDevices; ++i) {
      const Mac mac = {0x02, 0x5C, 0xB1, 0x21, static_cast<std::uint8_t>(i >> 8),
                       static_cast<std::uint8_t>(i & 0xFF)};
      const Ipv4 ip = {10, 0, static_cast<std::uint8_t>(i >> 8),
                       static_cast<std::uint8_t>(i & 0xFF)};
      frames.push_back(ArpFrame(mac, ip, ParseIpv4("10.0.255.254")));
      if (round == 0) {
        char line[64];
        std::snprintf(line, sizeof line, "02:5C:B1:21:%02X:%02X\tDL6\t10.0.%d.%d\t-\n",
                      i >> 8, i & 0xFF, i >> 8, i & 0xFF);
        expected += line;
      }
    }
  }
  const std::string path = ScratchPath("many.pcap");
  WriteCaptureFile(path, frames);
  const ProcessResult r = RunQuillan({"read", path, "--devices"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(expected, r.out);
}

}  // namespace
}  // namespace quillan::test
