// A filter confirmed while a scan runs changes what the worker counts and
// reports from the next frame on. The test process moves into a network
// namespace of its own (gone with the process, whatever the outcome), makes a
// veth pair there and sends frames only between its two ends.
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filter_form.h"
#include "frame_builder.h"
#include "recording_sink.h"
#include "scan_session.h"

namespace quillan::tools {
namespace {

constexpr char kCaptureEnd[] = "qtl0a";
constexpr char kSendEnd[] = "qtl0b";

void RunCommand(const std::string& command) {
  ASSERT_EQ(0, std::system(command.c_str())) << command;
}

class FilterDuringScan : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Only root can make a namespace; the namespace then keeps the test's
    // frames away from every other interface.
    ASSERT_EQ(0, unshare(CLONE_NEWNET)) << "needs root: " << std::strerror(errno);
    // No IPv6 chatter: only the test's own frames cross the pair.
    RunCommand("sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
    RunCommand(std::string("ip link add ") + kCaptureEnd + " type veth peer name " + kSendEnd);
    RunCommand(std::string("ip link set ") + kCaptureEnd + " up");
    RunCommand(std::string("ip link set ") + kSendEnd + " up");
  }
};

void Send(const test::Bytes& frame) {
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* out = pcap_open_live(kSendEnd, 65536, 0, 10, errbuf);
  ASSERT_NE(nullptr, out) << errbuf;
  EXPECT_EQ(static_cast<int>(frame.size()), pcap_inject(out, frame.data(), frame.size()))
      << pcap_geterr(out);
  pcap_close(out);
}

TEST_F(FilterDuringScan, OnlyArpAfterwardsCountsTcpOnlyInTotalAndDropsItsDevice) {
  using test::ParseIpv4;
  using test::ParseMac;
  // The record that the gate reads; the test replaces it as the filter
  // command does.
  FilterSettings filter = DefaultFilterSettings();
  test::RecordingSink sink;
  ScanSession scan(sink);
  ScanStart start;
  start.adapters = std::vector<std::string>{kCaptureEnd};
  start.filter = &filter;
  ASSERT_EQ(ScanSession::StartResult::kCapturing, scan.Start(std::move(start)))
      << testing::PrintToString(sink.ErrorTexts());

  const test::Mac router = ParseMac("0A:1B:2C:3D:4E:5F");
  Send(test::Ipv4Frame(router, ParseMac("02:5C:B1:00:00:0A"), 6, ParseIpv4("10.9.0.10"),
                       ParseIpv4("10.9.0.1"), test::Ports(40000, 80, 20)));
  ASSERT_TRUE(sink.WaitForReports(1));

  // The dialog confirmed with "all protocols: No" and only ARP ticked.
  FilterSettings working = LoadFilterSettings(filter);
  FilterFormInput input;
  input.boxChecked[0] = true;  // ARP
  input.ipsYes = input.portsYes = true;
  ASSERT_EQ(FilterOkResult::kAccepted, ApplyFilterForm(input, working));
  ASSERT_TRUE(CommitFilterSettings(1, working, filter));

  Send(test::Ipv4Frame(router, ParseMac("02:5C:B1:00:00:0B"), 6, ParseIpv4("10.9.0.11"),
                       ParseIpv4("10.9.0.1"), test::Ports(40001, 80, 20)));
  Send(test::ArpFrame(ParseMac("02:5C:B1:00:00:0C"), ParseIpv4("10.9.0.12"),
                      ParseIpv4("10.9.0.1")));
  ASSERT_TRUE(sink.WaitForReports(3));

  const std::vector<test::DeviceReport> reports = sink.Reports();
  ASSERT_EQ(3u, reports.size());
  // Before the change: the TCP frame passes and counts in both counters.
  EXPECT_EQ("02:5C:B1:00:00:0A", reports[0].mac);
  EXPECT_FALSE(reports[0].filtered);
  EXPECT_EQ("1", reports[0].id);
  EXPECT_EQ("1", reports[0].totalPacket);
  // After it: the TCP frame counts only in TotalPacket and is marked, so the
  // window does not list its device.
  EXPECT_EQ("02:5C:B1:00:00:0B", reports[1].mac);
  EXPECT_TRUE(reports[1].filtered);
  EXPECT_EQ("1", reports[1].id);
  EXPECT_EQ("2", reports[1].totalPacket);
  // The ARP frame passes.
  EXPECT_EQ("02:5C:B1:00:00:0C", reports[2].mac);
  EXPECT_FALSE(reports[2].filtered);
  EXPECT_EQ("2", reports[2].id);
  EXPECT_EQ("3", reports[2].totalPacket);
}

}  // namespace
}  // namespace quillan::tools
