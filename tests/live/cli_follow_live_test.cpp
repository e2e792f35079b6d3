// Adapters that come and go during the front end's live scan: a veth pair of
// the test's own, deleted and made again under a running scan, and one that
// appears during a scan of every adapter.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "child_process.h"
#include "frame_builder.h"
#include "live_env.h"
#include "live_frames.h"
#include "own_pair.h"
#include "quillan_binary.h"

namespace quillan::test {
namespace {

using std::chrono::seconds;
using Stream = ChildProcess::Stream;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A handle that fails is named on standard error and the scan goes on; the
// adapter named with -i is opened again when it comes back; a device seen
// before is not reported twice; the summary tells the time lost, and the
// status whether the scan ended with the adapter still lost.
TEST(CliLive, NamedAdapterThatGoesAndComesBackIsScannedAgain) {
  OwnPair pair("0");
  const std::string& name = pair.Name();
  pair.Make();
  ChildProcess q(QuillanCommand({"scan", "-i", name, "-i", Live().idle}));
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q.Err();
  pair.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5)));

  ASSERT_NO_FATAL_FAILURE(LoseAndBringBack(pair, q));
  pair.Send(Udp(kVb85lt, "10.0.0.7"));
  pair.Send(Udp(kSentinel, "10.0.0.99"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(5))) << q.Out();
  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();

  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ("02:5C:B1:44:02:00\tVB85LT\t10.0.0.7\t-\n02:5C:B1:65:00:01\tVB700\t10.0.0.99\t-\n", r.out);
  // The other adapter was open all along: the scan never had none left.
  EXPECT_FALSE(Contains(r.err, "gone")) << r.err;
  const std::regex lostFor("quillan: " + name +
                           R"(: 3 received, 0 dropped, 0 dropped by the interface, lost for )"
                           R"(([0-9]+\.[0-9]) s\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, lostFor)) << r.err;
  EXPECT_GT(std::stod(m[1]), 0.0);
  EXPECT_TRUE(Contains(r.err, "quillan: " + Live().idle +
                                  ": 0 received, 0 dropped, 0 dropped by the interface, "
                                  "lost for 0.0 s\n"))
      << r.err;
}

TEST(CliLive, ScanThatEndsWithTheOnlyNamedAdapterGoneSaysSoAndFails) {
  OwnPair pair("1");
  const std::string& name = pair.Name();
  pair.Make();
  ChildProcess q(QuillanCommand({"scan", "-i", name}));
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q.Err();
  pair.Delete();
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "every adapter named with -i is gone", seconds(5)))
      << q.Err();
  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();

  EXPECT_TRUE(r.exited);
  EXPECT_EQ(1, r.exitCode);
  EXPECT_TRUE(std::regex_search(r.err, std::regex("quillan: lost " + name + ": .+\n")))
      << r.err;
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex(name + R"(: .* lost for [0-9.]+ s \(still lost at the end\)\n)")))
      << r.err;
  EXPECT_TRUE(Contains(r.err, "quillan: the scan ended with " + name + " lost\n")) << r.err;
}

// Without -i the scan takes an Ethernet adapter that appears while it runs.
TEST(CliLive, ScanOfEveryAdapterOpensOneThatAppears) {
  OwnPair pair("2");
  ChildProcess q(QuillanCommand({"scan", "--json"}));
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q.Err();
  pair.Make();
  ASSERT_TRUE(q.WaitFor(Stream::kErr,
                        "quillan: using " + pair.Name() + " (appeared during the scan)\n",
                        seconds(10)))
      << q.Err();
  pair.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5)));
  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();

  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_TRUE(Contains(r.out, "\"ip\":\"10.0.0.7\",\"vlan\":null,\"adapter\":\"" + pair.Name() + "\""))
      << r.out;
  EXPECT_TRUE(Contains(r.err, "quillan: " + pair.Name() + ": 1 received, ")) << r.err;
}

}  // namespace
}  // namespace quillan::test
