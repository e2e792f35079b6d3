// `quillan read` over what tcpdump really writes when it captures on all
// adapters at once (`-i any`), in both cooked formats: frames from the peers
// and one the capture side sends itself.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "capture_file.h"
#include "child_process.h"
#include "frame_builder.h"
#include "live_env.h"
#include "live_frames.h"
#include "quillan_binary.h"

namespace quillan::test {
namespace {

using Stream = ChildProcess::Stream;

TEST(CliLive, ReadsWhatTcpdumpCapturesOnAllAdapters) {
  for (const char* linkType : {"LINUX_SLL2", "LINUX_SLL"}) {
    SCOPED_TRACE(linkType);
    const std::string path = ScratchPath(std::string("any-") + linkType + ".pcap");
    // -Z root: the file is written where the test says, not as tcpdump's
    // own user; -U: each frame reaches the file as it is captured.
    ChildProcess tcpdump({"/usr/bin/tcpdump", "-i", "any", "-y", linkType, "-n", "-U",
                          "-Z", "root", "-w", path});
    ASSERT_TRUE(tcpdump.WaitFor(Stream::kErr, "listening on any", std::chrono::seconds(10)))
        << tcpdump.Err();
    {
      PeerInjector busyPeer(Live().peerNamespace, Live().busyPeer);
      PeerInjector idlePeer(Live().peerNamespace, Live().idlePeer);
      // Sent by the capture side itself: captured as outgoing.
      PeerInjector ownEnd(Live().captureNamespace, Live().busy);
      busyPeer.Send(ArpFrame(kRg73, ParseIpv4("192.168.1.20"), ParseIpv4("192.168.1.1")));
      ownEnd.Send(Udp(kVb18k, "10.0.0.9"));
      idlePeer.Send(Udp(kVb85lt, "10.0.0.7"));
      busyPeer.Send(Udp(kSentinel, "10.0.0.99"));
    }
    // Until the last frame is in the file.
    for (int i = 0; i < 100 && FileSize(path) < 4 * 60; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    tcpdump.Signal(SIGINT);
    const ProcessResult captured = tcpdump.Wait();
    ASSERT_EQ(0, captured.exitCode) << captured.err;
    ASSERT_NE(std::string::npos, captured.err.find("4 packets captured")) << captured.err;

    const ProcessResult listed = RunQuillan({"read", path});
    EXPECT_EQ(0, listed.exitCode) << listed.err;
    EXPECT_EQ("", listed.err);
    EXPECT_EQ("0\tARP\t192.168.1.20\n1\tUDP\t10.0.0.9\n2\tUDP\t10.0.0.7\n3\tUDP\t10.0.0.99\n",
              listed.out);

    const ProcessResult devices = RunQuillan({"read", path, "--devices"});
    EXPECT_EQ(0, devices.exitCode) << devices.err;
    EXPECT_EQ(
        "02:5C:B1:20:05:00\tRG73\t192.168.1.20\t-\n"
        "02:5C:B1:44:02:00\tVB85LT\t10.0.0.7\t-\n"
        "02:5C:B1:65:00:01\tVB700\t10.0.0.99\t-\n",
        devices.out);
  }
}

}  // namespace
}  // namespace quillan::test
