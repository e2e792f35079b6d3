// `quillan notify` beside a real watcher on real frames: every event the
// watcher stores reaches a webhook receiver of the test's own once, under
// one id, although the receiver refuses deliveries and the notifier is
// killed with SIGKILL and started again; a flood comes as one message.
// The receiver and the notifier run in this run's empty namespace with its
// loopback up, so that nothing leaves the test's own namespaces.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>

#include "child_process.h"
#include "frame_builder.h"
#include "live_env.h"
#include "live_frames.h"
#include "quillan_binary.h"
#include "wait_until.h"
#include "watch_output.h"
#include "webhook_log.h"

namespace quillan::test {
namespace {

using std::chrono::seconds;
using Stream = ChildProcess::Stream;

std::vector<std::string> InLoopbackNamespace(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {"/usr/sbin/ip", "netns", "exec", Live().emptyNamespace});
  return argv;
}

std::set<std::string> StoredEvents(const std::string& watcherOut) {
  std::set<std::string> out;
  for (const std::string& line : Lines(watcherOut))
    out.insert(Field(line, "sensor") + "#" + Field(line, "sequence"));
  return out;
}

std::set<std::string> Taken(const WebhookReceiver& r) {
  std::set<std::string> out;
  for (const auto& [event, times] : AcceptedEvents(r.Requests())) out.insert(event);
  return out;
}

Mac FloodMac(int n) { return Mac{0x02, 0x5C, 0xB1, 0x71, 0x00, static_cast<std::uint8_t>(n)}; }

TEST(NotifyLive, EveryStoredEventIsToldOnceUnderOneIdAcrossRefusalsAndAKill) {
  ASSERT_EQ(0, RunProcess({"/usr/sbin/ip", "-n", Live().emptyNamespace, "link", "set", "lo", "up"}).exitCode);
  const ScratchDir dir("notify-live");
  const std::string db = dir / "inventory.db";
  std::ofstream(dir / "hook.key") << "live-hmac-key\n";
  WebhookReceiver receiver(dir / "hook.log", 2, dir / "hook.key",
                           InLoopbackNamespace({}));
  std::ofstream(dir / "notify.yml")
      << "channels:\n"
         "  hook: {type: webhook, url: \"" << receiver.Url() << "\", secret_file: "
      << (dir / "hook.key") << "}\n"
         "rules:\n"
         "  - channels: [hook]\n"
         "delivery: {rollup_seconds: 1, attempts: 100, first_retry_seconds: 0.2,"
         " max_retry_seconds: 0.5}\n";

  ChildProcess watcher(QuillanCommand({"watch", "-i", Live().busy, "--db", db, "--sensor", "s1",
                                       "--json", "--quiet-after", "1h"}));
  ASSERT_TRUE(watcher.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << watcher.Err();
  const auto notifier = [&] {
    return std::make_unique<ChildProcess>(InLoopbackNamespace(
        QuillanCommand({"notify", "--db", db, "--config", dir / "notify.yml"})));
  };
  const ProcessResult none = RunQuillan({"notify", "--db", db, "--status"});
  EXPECT_EQ(1, none.exitCode);
  EXPECT_EQ("quillan: " + db + ": no notifier has worked on this inventory\n", none.err);
  const auto sensorLine = [&](const char* format) {
    std::vector<std::string> args = {"sensors", "--db", db};
    if (*format != '\0') args.push_back(format);
    const ProcessResult sensors = RunQuillan(args);
    EXPECT_EQ(0, sensors.exitCode) << sensors.err;
    return sensors.out;
  };
  // The watcher's first heartbeat comes with its first commit.
  std::string unnotified;
  ASSERT_TRUE(WaitUntil([&] { return !(unnotified = sensorLine("--json")).empty(); },
                        seconds(10)));
  EXPECT_EQ("", Field(unnotified, "notify_backlog")) << unnotified;  // null: no notifier
  auto n = notifier();
  ASSERT_TRUE(n->WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << n->Err();
  PeerInjector peer(Live().peerNamespace, Live().busyPeer);

  // A first event; the notifier is killed once the receiver has refused it.
  peer.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(watcher.WaitForLines(Stream::kOut, 1, seconds(10))) << watcher.Out();
  ASSERT_TRUE(WaitUntil([&] { return !receiver.Requests().empty(); }, seconds(30))) << n->Err();
  n->Signal(SIGKILL);
  n->Wait();
  // Events stored while no notifier runs.
  peer.Send(Udp(kVb85lt, "10.0.0.8"));
  peer.Send(Udp(kRg73, "10.0.0.20"));
  ASSERT_TRUE(watcher.WaitForLines(Stream::kOut, 3, seconds(10))) << watcher.Out();
  // The first was taken before the kill; these two wait for a notifier.
  EXPECT_EQ("2", Field(sensorLine("--json"), "notify_backlog"));
  n = notifier();
  ASSERT_TRUE(n->WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << n->Err();
  ASSERT_TRUE(WaitUntil([&] { return Taken(receiver) == StoredEvents(watcher.Out()); },
                        seconds(60)))
      << n->Err();

  // A flood: thirty new devices at once, told in one message that lists
  // every one of them.
  const std::size_t before = receiver.Requests().size();
  for (int i = 0; i < 30; ++i) peer.Send(Udp(FloodMac(i), ("10.0.1." + std::to_string(i + 1)).c_str()));
  ASSERT_TRUE(watcher.WaitForLines(Stream::kOut, 33, seconds(20))) << watcher.Out();
  ASSERT_TRUE(WaitUntil([&] { return Taken(receiver) == StoredEvents(watcher.Out()); },
                        seconds(60)))
      << n->Err();
  const auto log = receiver.Requests();
  std::size_t floodMessages = 0;
  for (std::size_t i = before; i < log.size(); ++i) floodMessages += log[i].status == 200;
  EXPECT_LE(floodMessages, 2u) << "thirty events came in " << floodMessages << " messages";
  EXPECT_EQ(30u + 3u, StoredEvents(watcher.Out()).size());
  ExpectDeliveredOnceUnderOneId(log);

  n->Signal(SIGTERM);
  const ProcessResult ended = n->Wait();
  EXPECT_EQ(0, ended.exitCode) << ended.err;
  watcher.Signal(SIGTERM);
  EXPECT_EQ(0, watcher.Wait().exitCode);
  // The inventory is the watcher's as before: its readers and checks pass.
  const ProcessResult events = RunQuillan({"events", "--db", db, "--json"});
  EXPECT_EQ(0, events.exitCode) << events.err;
  EXPECT_EQ(33u, Lines(events.out).size());
  const ProcessResult check = RunProcess({"/usr/bin/sqlite3", db, "PRAGMA integrity_check"});
  EXPECT_EQ("ok\n", check.out);
  // What the notifier's tables say: every delivery sent, none waiting.
  std::size_t taken = 0;
  for (const WebhookRequest& r : log) taken += r.status == 200;
  const ProcessResult status = RunQuillan({"notify", "--db", db, "--status"});
  EXPECT_EQ(0, status.exitCode) << status.err;
  EXPECT_EQ(0u, status.out.find("hook\t0\t0\t" + std::to_string(taken) + "\t20")) << status.out;
  // `sensors` says the same after the sensor's line, and that nothing waits.
  const std::vector<std::string> sensors = Lines(sensorLine(""));
  ASSERT_EQ(2u, sensors.size());
  EXPECT_EQ("\t0", sensors[0].substr(sensors[0].size() - 2)) << sensors[0];
  EXPECT_EQ("notifier\t" + status.out.substr(0, status.out.size() - 1), sensors[1]);
}

}  // namespace
}  // namespace quillan::test
