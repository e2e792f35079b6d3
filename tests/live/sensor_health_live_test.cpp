// Sensor health on real frames: a watcher's heartbeats follow its adapters
// (listening, lost, back) and libpcap's counters, and `quillan sensors`
// names each sensor's state, a stopped and a silent one among them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <thread>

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

// Heartbeats every second instead of every minute, for this test's watchers.
class ShortHeartbeats {
 public:
  ShortHeartbeats() { setenv("QUILLAN_HEARTBEAT_SECONDS", "1", 1); }
  ~ShortHeartbeats() { unsetenv("QUILLAN_HEARTBEAT_SECONDS"); }
};

std::string SensorLine(const std::string& db, const std::string& sensor) {
  const ProcessResult r = RunQuillan({"sensors", "--db", db, "--sensor", sensor, "--json"});
  EXPECT_EQ(0, r.exitCode) << r.err;
  return r.out;
}

// The sensor's line once `holds` is true of it, or the last one read.
std::string WaitForSensor(const std::string& db, const std::string& sensor,
                          const std::function<bool(const std::string&)>& holds) {
  const auto until = std::chrono::steady_clock::now() + seconds(20);
  std::string line;
  while (std::chrono::steady_clock::now() < until) {
    line = SensorLine(db, sensor);
    if (holds(line)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return line;
}

long Number(const std::string& line, const char* name) {
  const std::string text = Field(line, name);
  return text.empty() || text == "?" ? -1 : std::stol(text);
}

TEST(SensorHealthLive, HeartbeatsFollowTheAdaptersAndTheCounters) {
  const ShortHeartbeats shortBeats;
  const ScratchDir dir("health");
  const std::string db = dir / "inventory.db";
  OwnPair pair("h");
  pair.Make();
  const std::string& lost = pair.Name();
  const std::string& kept = Live().idle;
  ChildProcess q(QuillanCommand(
      {"watch", "-i", kept, "-i", lost, "--db", db, "--sensor", "s1", "--json"}));
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q.Err();
  for (int i = 0; i < 5; ++i) pair.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5))) << q.Out();

  std::string line = WaitForSensor(db, "s1", [](const std::string& l) {
    return Number(l, "frames") >= 5 && Number(l, "events") == 1;
  });
  EXPECT_EQ("listening", Field(line, "state")) << line;
  EXPECT_EQ(kept + " " + lost, Field(line, "listening")) << line;
  EXPECT_EQ("", Field(line, "lost")) << line;
  EXPECT_EQ(0, Number(line, "drops")) << line;
  EXPECT_EQ("", Field(line, "spool_backlog")) << line;  // a file has no spool

  pair.Delete();
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "quillan: lost " + lost + ": ", seconds(5))) << q.Err();
  line = WaitForSensor(db, "s1",
                       [](const std::string& l) { return Field(l, "state") == "adapter-lost"; });
  EXPECT_EQ("adapter-lost", Field(line, "state")) << line;
  EXPECT_EQ(lost, Field(line, "lost")) << line;
  EXPECT_EQ(kept, Field(line, "listening")) << line;
  EXPECT_GE(Number(line, "frames"), 5) << line;  // counters of a closed handle stay counted

  pair.Make();
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "quillan: " + lost + " is back", seconds(10))) << q.Err();
  line = WaitForSensor(db, "s1",
                       [](const std::string& l) { return Field(l, "state") == "listening"; });
  EXPECT_EQ("listening", Field(line, "state")) << line;

  q.Signal(SIGTERM);
  EXPECT_EQ(0, q.Wait().exitCode) << q.Err();
  line = SensorLine(db, "s1");
  EXPECT_EQ("stopped", Field(line, "state")) << line;
  EXPECT_EQ(1, Number(line, "events")) << line;
  EXPECT_GE(Number(line, "frames"), 5) << line;
  EXPECT_LE(Field(line, "started"), Field(line, "time")) << line;
}

// The devices of `inventory --json` (with `args`) as "mac state" lines.
std::vector<std::string> ShownStates(const std::string& db, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"inventory", "--db", db, "--json"});
  const ProcessResult r = RunQuillan(args);
  EXPECT_EQ(0, r.exitCode) << r.err;
  std::vector<std::string> states;
  for (const std::string& line : Lines(r.out))
    states.push_back(Field(line, "mac") + " " + Field(line, "state"));
  return states;
}

// A device whose adapter is lost, and every device of a stopped watcher, is
// shown unwatched, which `--state` filters; the stored state is kept and
// shown again once the sensor listens there.
TEST(SensorHealthLive, DevicesWhereNoOneListensAreShownUnwatched) {
  const ShortHeartbeats shortBeats;
  const ScratchDir dir("unwatched");
  const std::string db = dir / "inventory.db";
  OwnPair pair("u");
  pair.Make();
  PeerInjector idle(Live().peerNamespace, Live().idlePeer);
  const auto watch = [&] {
    return std::make_unique<ChildProcess>(QuillanCommand(
        {"watch", "-i", Live().idle, "-i", pair.Name(), "--db", db, "--sensor", "s1", "--json"}));
  };
  const std::string a = "02:5C:B1:44:02:00", b = "02:5C:B1:20:05:00";
  std::unique_ptr<ChildProcess> q = watch();
  ASSERT_TRUE(q->WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q->Err();
  pair.Send(Udp(kVb85lt, "10.0.0.7"));
  idle.Send(Udp(kRg73, "10.0.0.8"));
  ASSERT_TRUE(q->WaitForLines(Stream::kOut, 2, seconds(5))) << q->Out();
  EXPECT_EQ((std::vector<std::string>{b + " online", a + " online"}), ShownStates(db));

  pair.Delete();
  WaitForSensor(db, "s1", [](const std::string& l) { return Field(l, "state") == "adapter-lost"; });
  EXPECT_EQ((std::vector<std::string>{b + " online", a + " unwatched"}), ShownStates(db));
  EXPECT_EQ((std::vector<std::string>{a + " unwatched"}),
            ShownStates(db, {"--state", "unwatched"}));
  EXPECT_EQ((std::vector<std::string>{b + " online"}), ShownStates(db, {"--state", "online"}));
  const ProcessResult stored = RunProcess({"/usr/bin/sqlite3", db, "SELECT state FROM device"});
  EXPECT_EQ("online\nonline\n", stored.out);

  pair.Make();
  WaitForSensor(db, "s1", [](const std::string& l) { return Field(l, "state") == "listening"; });
  EXPECT_EQ((std::vector<std::string>{b + " online", a + " online"}), ShownStates(db));

  q->Signal(SIGTERM);
  EXPECT_EQ(0, q->Wait().exitCode) << q->Err();
  EXPECT_EQ((std::vector<std::string>{b + " unwatched", a + " unwatched"}), ShownStates(db));
  EXPECT_TRUE(ShownStates(db, {"--state", "online"}).empty());

  // The next watcher listens again: the stored states hold.
  q = watch();
  ASSERT_TRUE(q->WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q->Err();
  WaitForSensor(db, "s1", [](const std::string& l) { return Field(l, "state") == "listening"; });
  EXPECT_EQ((std::vector<std::string>{b + " online", a + " online"}), ShownStates(db));
  q->Signal(SIGTERM);
  EXPECT_EQ(0, q->Wait().exitCode) << q->Err();
}

// A pulled cable (the peer end down: this end stays up without carrier):
// the sensor says no-carrier at once, though its heartbeats come once a
// minute, its devices are shown unwatched, and their silence is not counted
// until the carrier is back; then gone a quiet time later at the soonest. An
// adapter lost is said at once too.
TEST(SensorHealthLive, APulledCableIsNoCarrierAndNoSilence) {
  const ScratchDir dir("carrier");
  const std::string db = dir / "inventory.db";
  OwnPair pair("c");
  pair.Make();
  ChildProcess q(QuillanCommand({"watch", "-i", pair.Name(), "--db", db, "--sensor", "s1",
                                 "--json", "--quiet-after", "2s"}));
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q.Err();
  pair.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5))) << q.Out();
  const std::string a = "02:5C:B1:44:02:00";

  pair.PeerUp(false);
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "quillan: " + pair.Name() + " has no carrier", seconds(5)))
      << q.Err();
  const auto pulled = std::chrono::steady_clock::now();
  std::string line =
      WaitForSensor(db, "s1", [](const std::string& l) { return Field(l, "state") == "no-carrier"; });
  EXPECT_LT(std::chrono::steady_clock::now() - pulled, seconds(5));
  EXPECT_EQ("no-carrier", Field(line, "state")) << line;
  EXPECT_EQ(pair.Name(), Field(line, "no_carrier")) << line;
  EXPECT_EQ("", Field(line, "lost")) << line;
  EXPECT_EQ("", Field(line, "listening")) << line;
  EXPECT_EQ((std::vector<std::string>{a + " unwatched"}), ShownStates(db));
  std::this_thread::sleep_for(seconds(4));  // twice the quiet time without carrier
  EXPECT_EQ(1u, Lines(q.Out()).size()) << q.Out();

  pair.PeerUp(true);
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "quillan: " + pair.Name() + " has carrier again",
                        seconds(5)))
      << q.Err();
  const auto back = std::chrono::steady_clock::now();
  line = WaitForSensor(db, "s1", [](const std::string& l) { return Field(l, "state") == "listening"; });
  EXPECT_EQ("listening", Field(line, "state")) << line;
  EXPECT_EQ((std::vector<std::string>{a + " online"}), ShownStates(db));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(10))) << q.Out();
  EXPECT_GE(std::chrono::steady_clock::now() - back, std::chrono::milliseconds(1900));
  EXPECT_EQ("gone", Field(Lines(q.Out())[1], "event")) << q.Out();

  pair.Delete();
  const auto deleted = std::chrono::steady_clock::now();
  line = WaitForSensor(db, "s1",
                       [](const std::string& l) { return Field(l, "state") == "adapter-lost"; });
  EXPECT_EQ("adapter-lost", Field(line, "state")) << line;
  EXPECT_LT(std::chrono::steady_clock::now() - deleted, seconds(5));
  q.Signal(SIGTERM);
  EXPECT_EQ(0, q.Wait().exitCode) << q.Err();
}

// A stopped watcher, one silent for longer than three minutes (its stored
// heartbeat is older), one listening and one that lost an adapter, each
// named; the CSV header carries the JSON's names; an inventory older than
// heartbeats has none, said in one line.
TEST(SensorHealthLive, SensorsNamesStoppedAndSilentSensors) {
  const ScratchDir dir("sensors");
  const std::string db = dir / "inventory.db";
  ChildProcess q(QuillanCommand({"watch", "-i", Live().idle, "--db", db, "--sensor", "gone-home"}));
  ASSERT_TRUE(q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10))) << q.Err();
  q.Signal(SIGTERM);
  ASSERT_EQ(0, q.Wait().exitCode) << q.Err();
  const ProcessResult fixture = RunProcess(
      {"/usr/bin/sqlite3", db,
       "INSERT INTO heartbeat(sensor, time, started, running, listening, lost) VALUES"
       "('quiet', (unixepoch('now') - 200) * 1000, (unixepoch('now') - 900) * 1000, 1, "
       "'eth0 ', ''),"
       "('busy', unixepoch('now') * 1000, unixepoch('now') * 1000, 1, 'eth0 ', ''),"
       "('half', unixepoch('now') * 1000, unixepoch('now') * 1000, 1, 'eth0 ', 'eth1 ')"});
  ASSERT_EQ(0, fixture.exitCode) << fixture.err;

  const ProcessResult text = RunQuillan({"sensors", "--db", db});
  EXPECT_EQ(0, text.exitCode) << text.err;
  std::vector<std::string> states;
  for (const std::string& row : Lines(text.out))
    states.push_back(row.substr(0, row.find('\t', row.find('\t') + 1)));  // sensor, state
  EXPECT_EQ((std::vector<std::string>{"busy\tlistening", "gone-home\tstopped",
                                      "half\tadapter-lost", "quiet\tsilent"}),
            states)
      << text.out;

  const ProcessResult csv = RunQuillan({"sensors", "--db", db, "--csv", "--sensor", "quiet"});
  EXPECT_EQ(0, csv.exitCode) << csv.err;
  ASSERT_EQ(2u, Lines(csv.out).size()) << csv.out;
  EXPECT_EQ("sensor,state,time,started,listening,lost,frames,drops,events,spool_backlog,"
            "database_away_since,database_refusal,no_carrier,notify_backlog",
            Lines(csv.out)[0]);
  EXPECT_EQ(0u, Lines(csv.out)[1].find("quiet,silent,")) << csv.out;

  const std::string old = dir / "old.db";
  std::filesystem::copy_file(std::string(QUILLAN_FIXTURES) + "/inventory-v1.db", old);
  const ProcessResult none = RunQuillan({"sensors", "--db", old, "--json"});
  EXPECT_EQ(0, none.exitCode) << none.err;
  EXPECT_EQ("", none.out);
  EXPECT_EQ("quillan: no heartbeats here: no watcher of this version has written one yet\n",
            none.err);
}

}  // namespace
}  // namespace quillan::test
