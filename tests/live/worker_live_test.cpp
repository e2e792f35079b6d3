// The scan worker on real adapters: veth pairs in namespaces of this run,
// frames injected from the peer ends, the Linux platform's threading.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "frame_builder.h"
#include "live_env.h"
#include "live_frames.h"
#include "recording_sink.h"
#include "scan_adapters.h"

namespace quillan::test {
namespace {

using std::chrono::milliseconds;

TEST(WorkerLive, ReportsEachDeviceOnceInOrderWithModelAndAddress) {
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);
  RecordingSink sink({Live().busy});
  ScanThread scan(sink);
  ASSERT_TRUE(scan.Capturing());

  const Bytes frames[] = {
      ArpFrame(kNotMaker, ParseIpv4("192.168.1.57"), ParseIpv4("192.168.1.1")),
      ArpFrame(kRg73, ParseIpv4("0.0.0.0"), ParseIpv4("192.168.1.20")),  // probe
      Udp(kVb85lt, "10.0.0.7"),
      ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")),
      ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")),
      Ipv4Frame(kGateway, kVb85lt, 6, ParseIpv4("10.0.0.8"), ParseIpv4("10.0.0.1"), Ports(1, 2)),
      EthernetFrame(kGateway, kVb18k, 0x86DD, Bytes(46)),
      Ipv4Frame(kGateway, kVb18k, 1, ParseIpv4("10.0.0.9"), ParseIpv4("10.0.0.1"), Bytes(8)),
      Udp(kSentinel, "10.0.0.99"),
  };
  for (const Bytes& f : frames) peer.Send(f);
  ASSERT_TRUE(sink.WaitForReports(4));
  scan.Stop();

  const std::vector<DeviceReport> expected = {
      {"02:5C:B1:44:02:00", "VB85LT", "10.0.0.7", 0, {}},
      {"02:5C:B1:20:05:00", "RG73", "192.168.1.20", 0, {}},
      {"02:5C:B1:3A:0F:FF", "VB18(K)", "10.0.0.9", 0, {}},
      {"02:5C:B1:65:00:01", "VB700", "10.0.0.99", 0, {}},
  };
  EXPECT_EQ(expected, sink.Reports());
  // Every ARP frame, of any sender, is logged; nothing else is.
  const std::vector<std::string> log = sink.Log();
  ASSERT_EQ(4u, log.size());
  EXPECT_EQ(
      "ID:1,TotalPacket:1,Protocol:ARP\n"
      "Src:0A:1B:2C:3D:4E:5F,192.168.1.57:--->Dest:FF:FF:FF:FF:FF:FF,192.168.1.1:--\n",
      log[0]);
  EXPECT_EQ(
      "ID:5,TotalPacket:5,Protocol:ARP\n"
      "Src:02:5C:B1:20:05:00,192.168.1.20:--->Dest:FF:FF:FF:FF:FF:FF,192.168.1.1:--\n",
      log[3]);
  EXPECT_TRUE(sink.Errors().empty());
}

TEST(WorkerLive, NewScanReportsTheSameDeviceAgain) {
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);
  for (int round = 0; round < 2; ++round) {
    RecordingSink sink({Live().busy});
    ScanThread scan(sink);
    ASSERT_TRUE(scan.Capturing());
    for (int i = 0; i < 3; ++i) peer.Send(Udp(kRg73, "10.0.0.5"));
    peer.Send(Udp(kSentinel, "10.0.0.99"));
    ASSERT_TRUE(sink.WaitForReports(2)) << "round " << round;
    scan.Stop();
    const std::vector<DeviceReport> expected = {
        {"02:5C:B1:20:05:00", "RG73", "10.0.0.5", 0, {}},
        {"02:5C:B1:65:00:01", "VB700", "10.0.0.99", 0, {}},
    };
    EXPECT_EQ(expected, sink.Reports()) << "round " << round;
  }
}

// An adapter without traffic ahead of the busy one in the cycle: frames on
// the busy one are still reported at once, and a flood is read in full.
TEST(WorkerLive, IdleAdapterNeitherSlowsNorStopsTheScan) {
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);
  RecordingSink sink({Live().idle, Live().busy});
  ScanThread scan(sink);
  ASSERT_TRUE(scan.Capturing());

  constexpr int kDevices = 20;
  std::vector<double> latencies;
  for (int i = 0; i < kDevices; ++i) {
    const Mac mac = {0x02, 0x5C, 0xB1, 0x21, 0x00, static_cast<std::uint8_t>(i)};
    const auto sent = Clock::now();
    peer.Send(Udp(mac, "10.0.1.1"));
    ASSERT_TRUE(sink.WaitForReports(static_cast<std::size_t>(i) + 1)) << i;
    latencies.push_back(Ms(sink.Reports().back().when - sent));
    EXPECT_EQ(1, sink.Reports().back().slot);
    std::this_thread::sleep_for(milliseconds(3 * (i % 7)));
  }
  constexpr int kFlood = 5000;
  for (int i = 0; i < kFlood; ++i) peer.Send(Udp(kNotMaker, "10.0.2.2"));
  peer.Send(Udp(kSentinel, "10.0.0.99"));
  ASSERT_TRUE(sink.WaitForReports(kDevices + 1));
  scan.Stop();

  std::sort(latencies.begin(), latencies.end());
  std::printf("[ figures  ] frame to report with an idle adapter open: median %.2f ms, max %.2f ms\n",
              latencies[latencies.size() / 2], latencies.back());
  EXPECT_LT(latencies.back(), 200.0);
  EXPECT_EQ(kDevices + kFlood + 1, scan.Session().Counters().totalPacket);
  const std::vector<AdapterStats> stats = sink.Stats();
  ASSERT_EQ(2u, stats.size());
  EXPECT_EQ(Live().busy, stats[1].adapter);
  EXPECT_TRUE(stats[1].valid);
  EXPECT_EQ(0u, stats[1].dropped);
  EXPECT_EQ(0u, stats[0].received);
}

// The worker leaves its capture loop within about one 10 ms wait; closing
// the capture handles afterwards takes the kernel longer (each packet socket
// waits for a network grace period as it is released), so both are shown.
TEST(WorkerLive, StopsSoonAfterTheRequest) {
  std::vector<double> noticed;
  std::vector<double> ended;
  for (int i = 0; i < 10; ++i) {
    RecordingSink sink({Live().idle, Live().busy});
    ScanThread scan(sink);
    ASSERT_TRUE(scan.Capturing());
    // Requests at different points of the worker's 10 ms wait.
    std::this_thread::sleep_for(milliseconds(5 + 7 * i % 23));
    const auto asked = Clock::now();
    scan.Stop();
    ended.push_back(Ms(Clock::now() - asked));
    noticed.push_back(Ms(sink.CaptureEnded() - asked));
  }
  std::sort(noticed.begin(), noticed.end());
  std::sort(ended.begin(), ended.end());
  std::printf("[ figures  ] stop request to capture loop left (10 scans, 2 adapters): "
              "median %.2f ms, max %.2f ms\n",
              noticed[noticed.size() / 2], noticed.back());
  std::printf("[ figures  ] stop request to worker ended, handles closed: "
              "median %.2f ms, max %.2f ms\n",
              ended[ended.size() / 2], ended.back());
  EXPECT_GE(noticed.front(), 0.0);
  EXPECT_LT(noticed.back(), 200.0);
  EXPECT_LT(ended.back(), 1000.0);
}

// The worker keeps the names it opened: the owner's slots (which the adapter
// command writes while the worker runs or ends) are the owner's alone, and
// what the worker tells at its end is what it opened.
TEST(WorkerLive, EndsWithTheNamesItOpenedWhateverTheOwnersSlotsHoldMeanwhile) {
  RecordingSink sink({Live().idle, Live().busy});
  ScanThread scan(sink);
  ASSERT_TRUE(scan.Capturing());
  AdapterSlots ownerSlots = scan.Session().Slots();
  std::thread adapterCommand([&] {
    for (int i = 0; i < 1000; ++i) ownerSlots[0] = "chosen " + std::to_string(i);
  });
  scan.Stop();
  adapterCommand.join();
  const std::vector<AdapterStats> stats = sink.Stats();
  ASSERT_EQ(2u, stats.size());
  EXPECT_EQ(Live().idle, stats[0].adapter);
  EXPECT_EQ(Live().busy, stats[1].adapter);
  EXPECT_EQ(Live().idle, scan.Session().Slots()[0]);
}

TEST(WorkerLive, CaptureInterfacesTransmitNothing) {
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);
  const TxCounters busyBefore = ReadTxCounters(Live().busy);
  const TxCounters idleBefore = ReadTxCounters(Live().idle);
  {
    RecordingSink sink({Live().busy, Live().idle});
    ScanThread scan(sink);
    ASSERT_TRUE(scan.Capturing());
    for (int i = 0; i < 50; ++i)
      peer.Send(ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")));
    ASSERT_TRUE(sink.WaitForReports(1));
    std::this_thread::sleep_for(milliseconds(50));
  }
  EXPECT_EQ(busyBefore, ReadTxCounters(Live().busy));
  EXPECT_EQ(idleBefore, ReadTxCounters(Live().idle));
}

TEST(WorkerLive, AdapterThatIsDownEndsTheScanWithItsSlot) {
  RecordingSink sink({Live().busy, Live().down});
  ScanThread scan(sink);
  EXPECT_FALSE(scan.Capturing());
  scan.Stop();
  const std::vector<ScanError> errors = sink.Errors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ(ScanError::Kind::kOpenFailed, errors[0].kind);
  EXPECT_EQ("Please set the network card 1 first", ScanErrorText(errors[0]));
  EXPECT_EQ(Live().down, errors[0].adapter);
  EXPECT_NE(std::string::npos, errors[0].detail.find("not up")) << errors[0].detail;
  EXPECT_TRUE(sink.Reports().empty());
  EXPECT_TRUE(scan.Session().StopRequested());
}

// A stop asked for from another thread while the worker opens its adapters
// (here from inside the opening, so it surely comes in time): the start says
// so, and the worker ends without capturing and without an error.
TEST(WorkerLive, AStopAskedForWhileTheWorkerStartsEndsTheStartAsStopped) {
  RecordingSink sink;
  ScanSession session(sink);
  ScanStart start;
  start.adapters = std::vector<std::string>{Live().busy};
  start.open = [&session](const std::string& name, char* errbuf) {
    session.RequestStop();
    return OpenLiveAdapter(name, errbuf);
  };
  EXPECT_EQ(ScanSession::StartResult::kStopped, session.Start(std::move(start)));
  session.WaitEnded();
  EXPECT_FALSE(session.Running());
  EXPECT_TRUE(sink.Errors().empty());
  EXPECT_TRUE(sink.Reports().empty());
  const std::vector<AdapterStats> stats = sink.Stats();
  ASSERT_EQ(1u, stats.size());
  EXPECT_EQ(Live().busy, stats[0].adapter);
}

// Seventeen adapters: one warning for the seventeenth, then a normal scan
// of the first sixteen; the seventeenth is never opened.
TEST(WorkerLive, SeventeenthAdapterIsWarnedAboutAndLeftOut) {
  RunInNamespace(Live().manyNamespace, [] {
    RecordingSink sink(Live().many);
    ScanThread scan(sink);
    EXPECT_TRUE(scan.Capturing());
    scan.Stop();
    const std::vector<ScanError> errors = sink.Errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(ScanError::Kind::kTooManyAdapters, errors[0].kind);
    EXPECT_EQ(16, errors[0].position);
    EXPECT_EQ(Live().many[16], errors[0].adapter);
    EXPECT_EQ("You have too many network cards!", ScanErrorText(errors[0]));
    const std::vector<AdapterStats> stats = sink.Stats();
    ASSERT_EQ(16u, stats.size());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(Live().many[i], stats[i].adapter);
  });
}

// A new namespace still has `lo`, down: the front end's choice leaves no
// adapter, and the worker gives up with the program's text.
TEST(WorkerLive, NoAdapterInAnEmptyNamespace) {
  RunInNamespace(Live().emptyNamespace, [] {
    std::vector<ListedAdapter> listed;
    std::string error;
    ASSERT_TRUE(ListCaptureAdapters(listed, error)) << error;
    const cli::AdapterChoice choice = cli::ChooseAdapters(listed, {}, cli::ProbeAdapter);
    EXPECT_TRUE(choice.error.empty()) << choice.error;
    EXPECT_TRUE(choice.use.empty());
    bool loSkipped = false;
    for (const cli::AdapterVerdict& v : choice.verdicts)
      loSkipped |= v.name == "lo" && !v.use && v.reason == "not up";
    EXPECT_TRUE(loSkipped);

    RecordingSink sink(choice.use);
    ScanThread scan(sink);
    EXPECT_FALSE(scan.Capturing());
    scan.Stop();
    const std::vector<ScanError> errors = sink.Errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(ScanError::Kind::kNoAdapter, errors[0].kind);
    EXPECT_EQ(
        "Please check your network devices! If you still can't use Quillan,maybe you "
        "uninstalled winpcap while you were using it.Please install winpcap manually and "
        "then restart Quillan",
        ScanErrorText(errors[0]));
  });
}

// A following scan, as a long-running front end uses it: an adapter that
// appears is adopted in a new slot, lost when it is deleted, back in its
// slot when it is made again; its devices name that slot, and a device seen
// before it went stays seen.
TEST(WorkerLive, FollowingScanAdoptsLosesAndGetsBackAnAdapter) {
  OwnPair pair("3");
  const std::string& name = pair.Name();
  RecordingSink sink({Live().busy});
  ScanStart start;
  start.followAdapters = true;
  start.adopt = [&](const ListedAdapter& a) { return a.name == name; };
  ScanThread scan(sink, std::move(start));
  ASSERT_TRUE(scan.Capturing());

  pair.Make();
  ASSERT_TRUE(sink.WaitForEvents(1)) << "not adopted";
  pair.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(sink.WaitForReports(1));
  pair.Delete();
  ASSERT_TRUE(sink.WaitForEvents(2)) << "not lost";
  pair.Make();
  ASSERT_TRUE(sink.WaitForEvents(3)) << "not back";
  pair.Send(Udp(kVb85lt, "10.0.0.7"));
  pair.Send(Udp(kSentinel, "10.0.0.99"));
  ASSERT_TRUE(sink.WaitForReports(2));
  scan.Stop();

  EXPECT_EQ((std::vector<std::string>{"opened 1 " + name, "lost 1 " + name, "back 1 " + name}),
            sink.Events());
  EXPECT_EQ(std::vector<std::string>{"The interface disappeared"}, sink.LostErrors());
  const std::vector<DeviceReport> reports = sink.Reports();
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ("02:5C:B1:44:02:00", reports[0].mac);
  EXPECT_EQ("02:5C:B1:65:00:01", reports[1].mac);
  EXPECT_EQ(1, reports[0].slot);
  EXPECT_EQ(1, reports[1].slot);
  const std::vector<AdapterStats> stats = sink.Stats();
  ASSERT_EQ(2u, stats.size());
  EXPECT_EQ(name, stats[1].adapter);
  EXPECT_GT(stats[1].lostMs, 0u);
  EXPECT_FALSE(stats[1].lostAtEnd);
  EXPECT_EQ(0u, stats[0].lostMs);
}

}  // namespace
}  // namespace quillan::test
