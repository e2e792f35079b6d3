// `quillan watch` on the veth pairs of this run, with `inventory` and
// `events` beside it: events on real frames in its output and in the
// database, a restart, the refusals, kill -9 under a flood, --exec.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "capture_file.h"
#include "child_process.h"
#include "frame_builder.h"
#include "live_env.h"
#include "live_frames.h"
#include "own_pair.h"
#include "quillan_binary.h"
#include "wait_until.h"
#include "watch_output.h"

namespace quillan::test {
namespace {

namespace fs = std::filesystem;
using quillan::test::WaitUntil;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Stream = ChildProcess::Stream;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

bool WaitWatching(ChildProcess& q) {
  return q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(10));
}

std::vector<std::string> EventKeys(const std::string& jsonLines) {
  std::vector<std::string> keys;
  for (const std::string& line : Lines(jsonLines)) keys.push_back(EventKey(line));
  return keys;
}

std::string Sqlite(const std::string& db, const std::string& sql) {
  const ProcessResult r = RunProcess({"/usr/bin/sqlite3", db, sql});
  EXPECT_EQ(0, r.exitCode) << r.err;
  return r.out;
}

Mac DeviceMac(int n) {
  return Mac{0x02, 0x5C, 0xB1, 0x70, static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n & 0xFF)};
}

// new, ip-changed, moved, gone and back, in the printed lines, in `events`
// and `inventory` while the watcher runs, and in the file after it.
TEST(WatchLive, EventsOnRealFramesArePrintedStoredAndReadableBesideTheWatcher) {
  const ScratchDir dir("events");
  const std::string db = dir / "inventory.db";
  PeerInjector busy(Live().peerNamespace, Live().busyPeer);
  PeerInjector idle(Live().peerNamespace, Live().idlePeer);
  ChildProcess q(QuillanCommand({"watch", "-i", Live().busy, "-i", Live().idle, "--db", db,
                                 "--sensor", "s1", "--json", "--quiet-after", "4s"}));
  ASSERT_TRUE(WaitWatching(q)) << q.Err();

  const std::string mac = "02:5C:B1:44:02:00";
  struct Step {
    PeerInjector* peer;
    const char* ip;  // null: no frame, the event comes with time
    std::string event;
  };
  const std::string& b = Live().busy;
  const std::string& i = Live().idle;
  const std::vector<Step> steps = {
      {&busy, "10.0.0.7", "s1#1 new " + mac + " 10.0.0.7  " + b + " "},
      {&busy, "10.0.0.7", ""},
      {&busy, "10.0.0.8", "s1#2 ip-changed " + mac + " 10.0.0.8 10.0.0.7 " + b + " "},
      {&idle, "10.0.0.8", "s1#3 moved " + mac + " 10.0.0.8  " + i + " " + b},
      {&idle, nullptr, "s1#4 gone " + mac + " 10.0.0.8  " + i + " "},
      {&idle, "10.0.0.8", "s1#5 back " + mac + " 10.0.0.8  " + i + " "},
  };
  std::vector<std::string> expected;
  for (const Step& step : steps) {
    if (step.ip != nullptr) step.peer->Send(Udp(kVb85lt, step.ip));
    if (step.event.empty()) continue;
    expected.push_back(step.event);
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, expected.size(), seconds(10))) << q.Out();
    EXPECT_EQ(expected, EventKeys(q.Out()));
  }
  // A repeat made no line: the sentinel's `new` comes next.
  busy.Send(Udp(kSentinel, "10.0.0.99"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, expected.size() + 1, seconds(5))) << q.Out();
  expected.push_back("s1#6 new 02:5C:B1:65:00:01 10.0.0.99  " + b + " ");

  const ProcessResult events = RunQuillan({"events", "--db", db, "--json"});
  EXPECT_EQ(0, events.exitCode) << events.err;
  EXPECT_EQ(expected, EventKeys(events.out));
  const ProcessResult inventory = RunQuillan({"inventory", "--db", db});
  EXPECT_EQ(0, inventory.exitCode) << inventory.err;
  const std::regex row(
      "02:5C:B1:44:02:00\tVB85LT\t10\\.0\\.0\\.8\t" + i + "\t\\S+Z\t\\S+Z\ts1\tonline\t0\t-\t-\n"
      "02:5C:B1:65:00:01\tVB700\t10\\.0\\.0\\.99\t" + b + "\t\\S+Z\t\\S+Z\ts1\tonline\t0\t-\t-\n");
  EXPECT_TRUE(std::regex_match(inventory.out, row)) << inventory.out;
  const ProcessResult text = RunQuillan({"events", "--db", db, "--since", "1h"});
  EXPECT_EQ(6u, Lines(text.out).size()) << text.out;
  EXPECT_TRUE(Contains(text.out, "\tip-changed\t" + mac + "\tVB85LT\t10.0.0.8\t" + b +
                                     "\t10.0.0.7\t-\t-\t-\t-\ts1\n")) << text.out;
  EXPECT_TRUE(std::regex_search(text.out, std::regex("\tgone\t" + mac + "\tVB85LT\t10\\.0\\.0\\.8\t" +
                                                     i + "\t-\t-\t-\t\\S+Z\t-\ts1\n")))
      << text.out;

  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_TRUE(Contains(r.err, "quillan: 6 events recorded\n")) << r.err;
  EXPECT_EQ(expected, EventKeys(RunQuillan({"events", "--db", db, "--json"}).out));
  EXPECT_EQ("ok\n", Sqlite(db, "PRAGMA integrity_check"));
}

// Silence counts only while the sensor listens: not while its adapter is
// lost, not while the watcher is stopped; each time it listens again, a
// device is gone a quiet time later at the soonest.
TEST(WatchLive, GoneOnlyAfterAQuietTimeOfListening) {
  const ScratchDir dir("gone");
  const std::string db = dir / "inventory.db";
  OwnPair pair("l");
  pair.Make();
  const auto watch = [&] {
    return std::make_unique<ChildProcess>(QuillanCommand(
        {"watch", "-i", pair.Name(), "--db", db, "--sensor", "s1", "--json", "--quiet-after", "2s"}));
  };
  const auto expectGoneNoSoonerThanQuietTime = [](ChildProcess& q, std::size_t lines) {
    const auto listening = std::chrono::steady_clock::now();
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, lines, seconds(10))) << q.Out();
    EXPECT_GE(std::chrono::steady_clock::now() - listening, milliseconds(1900));
    const std::string gone = Lines(q.Out()).back();
    EXPECT_EQ("gone", Field(gone, "event")) << gone;
    EXPECT_NE("?", Field(gone, "silent_since")) << gone;
    EXPECT_NE("", Field(gone, "silent_since")) << gone;
  };

  std::unique_ptr<ChildProcess> q = watch();
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  pair.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q->WaitForLines(Stream::kOut, 1, seconds(5))) << q->Out();
  pair.Delete();
  ASSERT_TRUE(q->WaitFor(Stream::kErr, "quillan: lost " + pair.Name() + ": ", seconds(5)))
      << q->Err();
  std::this_thread::sleep_for(seconds(3));
  EXPECT_EQ(1u, Lines(q->Out()).size()) << q->Out();
  pair.Make();
  ASSERT_TRUE(q->WaitFor(Stream::kErr, "quillan: " + pair.Name() + " is back", seconds(10)))
      << q->Err();
  expectGoneNoSoonerThanQuietTime(*q, 2);
  q->Signal(SIGTERM);
  EXPECT_EQ(0, q->Wait().exitCode);

  // Back, then stopped for longer than the quiet time, then started again.
  q = watch();
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  pair.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q->WaitForLines(Stream::kOut, 1, seconds(5))) << q->Out();
  EXPECT_EQ("back", Field(Lines(q->Out())[0], "event")) << q->Out();
  q->Signal(SIGTERM);
  EXPECT_EQ(0, q->Wait().exitCode);
  std::this_thread::sleep_for(seconds(3));
  q = watch();
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  expectGoneNoSoonerThanQuietTime(*q, 1);
  q->Signal(SIGTERM);
  EXPECT_EQ(0, q->Wait().exitCode);
  const ProcessResult inventory = RunQuillan({"inventory", "--db", db, "--json"});
  EXPECT_EQ("gone", Field(inventory.out, "state")) << inventory.out;
}

// The lines of `out` that say `event`.
std::vector<std::string> EventLines(const std::string& out, const std::string& event) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(out))
    if (Field(line, "event") == event) found.push_back(line);
  return found;
}

// Two MACs on one IP taking turns for several quiet times: one ip-conflict
// naming both, both shown in conflict, one ip-conflict-ended once one is
// silent for the quiet time; a device that flips between two IPs: one
// flapping event and the count of its changes, one flapping-ended a quiet
// time after its last change. The program run for each event gets the
// sensor, the old adapter and the other MAC after the rest.
TEST(WatchLive, ConflictAndFlappingOnRealFrames) {
  const ScratchDir dir("conflict");
  const std::string db = dir / "inventory.db";
  const std::string record = dir / "arguments";
  const std::string program = dir / "record";
  WriteWholeFile(program, "#!/bin/sh\necho \"$1 $8 $9 ${10}\" >> '" + record + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  PeerInjector busy(Live().peerNamespace, Live().busyPeer);
  ChildProcess q(QuillanCommand({"watch", "-i", Live().busy, "--db", db, "--sensor", "s1",
                                 "--json", "--quiet-after", "2s", "--exec", program}));
  ASSERT_TRUE(WaitWatching(q)) << q.Err();
  const auto states = [&db] {
    std::map<std::string, std::string> byMac;
    for (const std::string& line : Lines(RunQuillan({"inventory", "--db", db, "--json"}).out))
      byMac[Field(line, "mac")] = Field(line, "state") + " " + Field(line, "changes");
    return byMac;
  };
  const std::string a = "02:5C:B1:44:02:00", b = "02:5C:B1:20:05:00";

  busy.Send(Udp(kVb85lt, "10.0.0.7"));
  busy.Send(Udp(kRg73, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 3, seconds(5))) << q.Out();
  const std::string conflict = Lines(q.Out())[2];
  EXPECT_EQ((std::vector<std::string>{"ip-conflict", b, a, "10.0.0.7"}),
            (std::vector<std::string>{Field(conflict, "event"), Field(conflict, "mac"),
                                      Field(conflict, "other_mac"), Field(conflict, "ip")}));
  EXPECT_EQ((std::map<std::string, std::string>{{a, "conflict 0"}, {b, "conflict 0"}}), states());

  // Both go on claiming it, taking turns, for three quiet times: said once.
  for (int i = 0; i < 24; ++i) {
    busy.Send(Udp(i % 2 == 0 ? kVb85lt : kRg73, "10.0.0.7"));
    std::this_thread::sleep_for(milliseconds(250));
  }
  EXPECT_EQ(1u, EventLines(q.Out(), "ip-conflict").size()) << q.Out();
  EXPECT_EQ((std::map<std::string, std::string>{{a, "conflict 0"}, {b, "conflict 0"}}), states());

  // a goes on claiming the IP and b falls silent: the conflict ends, said once.
  for (int i = 0; i < 40 && states()[a] != "online 0"; ++i) {
    busy.Send(Udp(kVb85lt, "10.0.0.7"));
    std::this_thread::sleep_for(milliseconds(200));
  }
  EXPECT_EQ("online 0", states()[a]);
  EXPECT_EQ("gone 0", states()[b]);
  ASSERT_TRUE(q.WaitFor(Stream::kOut, "\"event\":\"ip-conflict-ended\"", seconds(5))) << q.Out();
  const std::vector<std::string> ended = EventLines(q.Out(), "ip-conflict-ended");
  ASSERT_EQ(1u, ended.size()) << q.Out();
  EXPECT_EQ((std::vector<std::string>{a, b, "10.0.0.7"}),
            (std::vector<std::string>{Field(ended[0], "mac"), Field(ended[0], "other_mac"),
                                      Field(ended[0], "ip")}));
  EXPECT_EQ(1u, EventLines(q.Out(), "ip-conflict").size()) << q.Out();

  // Another device flips between two IPs: the second return is damped and
  // says it flaps, stored before it is printed.
  const std::string c = "02:5C:B1:65:00:01";
  for (const char* ip : {"10.0.0.20", "10.0.0.21", "10.0.0.20", "10.0.0.21"})
    busy.Send(Udp(kSentinel, ip));
  ASSERT_TRUE(q.WaitFor(Stream::kOut, "\"event\":\"flapping\"", seconds(5))) << q.Out();
  std::string flapping;
  for (const std::string& line : Lines(q.Out()))
    if (Field(line, "event") == "flapping") flapping = line;
  EXPECT_EQ((std::vector<std::string>{c, "10.0.0.21", "10.0.0.20"}),
            (std::vector<std::string>{Field(flapping, "mac"), Field(flapping, "ip"),
                                      Field(flapping, "old_ip")}));
  EXPECT_EQ("flapping 3", states()[c]);
  // It settles: flapping ends a quiet time after its last change, said once.
  ASSERT_TRUE(q.WaitFor(Stream::kOut, "\"event\":\"flapping-ended\"", seconds(10))) << q.Out();
  EXPECT_EQ(1u, EventLines(q.Out(), "flapping").size()) << q.Out();
  EXPECT_EQ(c, Field(EventLines(q.Out(), "flapping-ended").at(0), "mac"));
  EXPECT_NE("flapping 3", states()[c]);
  q.Signal(SIGTERM);
  EXPECT_EQ(0, q.Wait().exitCode);
  const std::vector<std::string> runs = Lines(ReadWholeFile(record));
  EXPECT_NE(runs.end(), std::find(runs.begin(), runs.end(), "ip-conflict s1  " + a)) << ReadWholeFile(record);
  EXPECT_NE(runs.end(), std::find(runs.begin(), runs.end(), "new s1  ")) << ReadWholeFile(record);
  EXPECT_NE(runs.end(), std::find(runs.begin(), runs.end(), "ip-conflict-ended s1  " + b))
      << ReadWholeFile(record);
}

// A watcher of the busy adapter as sensor s1, printing JSON, with a quiet
// time of 2 s.
std::unique_ptr<ChildProcess> WatchBusyQuickly(const std::string& db) {
  return std::make_unique<ChildProcess>(QuillanCommand(
      {"watch", "-i", Live().busy, "--db", db, "--sensor", "s1", "--json", "--quiet-after", "2s"}));
}

// A conflict stored by a watcher goes on when the next one starts, and ends
// with ip-conflict-ended a quiet time after that start at the soonest.
TEST(WatchLive, AStoredConflictEndsAQuietTimeAfterTheNextStart) {
  const ScratchDir dir("stored-conflict");
  const std::string db = dir / "inventory.db";
  PeerInjector busy(Live().peerNamespace, Live().busyPeer);
  const auto watch = [&] { return WatchBusyQuickly(db); };
  std::unique_ptr<ChildProcess> q = watch();
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  busy.Send(Udp(kVb85lt, "10.0.0.7"));
  busy.Send(Udp(kRg73, "10.0.0.7"));
  ASSERT_TRUE(q->WaitForLines(Stream::kOut, 3, seconds(5))) << q->Out();
  q->Signal(SIGTERM);
  EXPECT_EQ(0, q->Wait().exitCode);

  q = watch();
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(q->WaitFor(Stream::kOut, "\"event\":\"ip-conflict-ended\"", seconds(10)))
      << q->Out();
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(1900));
  EXPECT_EQ("ip-conflict-ended", Field(Lines(q->Out()).at(0), "event")) << q->Out();
  q->Signal(SIGTERM);
  EXPECT_EQ(0, q->Wait().exitCode);
}

// Many MACs on one IP, each claiming it again and again: one conflict that
// each joins once, naming the first MAC, and one end when all but one fall
// silent.
TEST(WatchLive, ManyMacsOnOneIpMakeOneConflict) {
  const ScratchDir dir("many-on-one");
  const std::string db = dir / "inventory.db";
  PeerInjector busy(Live().peerNamespace, Live().busyPeer);
  ChildProcess q(QuillanCommand({"watch", "-i", Live().busy, "--db", db, "--sensor", "s1",
                                 "--json", "--quiet-after", "3s"}));
  ASSERT_TRUE(WaitWatching(q)) << q.Err();
  constexpr int kMacs = 300;
  for (int round = 0; round < 3; ++round)
    for (int n = 0; n < kMacs; ++n) busy.Send(Udp(DeviceMac(n), "10.0.0.50"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2 * kMacs - 1, seconds(20))) << q.Err();
  // The last keeps the IP; the others fall silent.
  for (int i = 0; i < 60 && EventLines(q.Out(), "ip-conflict-ended").empty(); ++i) {
    busy.Send(Udp(DeviceMac(kMacs - 1), "10.0.0.50"));
    std::this_thread::sleep_for(milliseconds(200));
  }
  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();
  EXPECT_EQ(0, r.exitCode) << r.err;
  std::set<std::string> joined;
  const std::vector<std::string> conflicts = EventLines(r.out, "ip-conflict");
  for (const std::string& line : conflicts) {
    EXPECT_TRUE(joined.insert(Field(line, "mac")).second) << line;
    EXPECT_EQ("02:5C:B1:70:00:00", Field(line, "other_mac")) << line;
  }
  EXPECT_EQ(static_cast<std::size_t>(kMacs - 1), conflicts.size());
  const std::vector<std::string> ended = EventLines(r.out, "ip-conflict-ended");
  ASSERT_EQ(1u, ended.size()) << r.out;
  EXPECT_EQ("02:5C:B1:70:01:2B", Field(ended[0], "mac"));
  EXPECT_EQ("10.0.0.50", Field(ended[0], "ip"));
}

// A watcher stopped for longer than the quiet time, then started again: a
// device that speaks is not `back`, for it was never `gone`.
TEST(WatchLive, ARestartAfterALongStopSaysNoBack) {
  const ScratchDir dir("long-stop");
  const std::string db = dir / "inventory.db";
  PeerInjector busy(Live().peerNamespace, Live().busyPeer);
  const auto watch = [&] { return WatchBusyQuickly(db); };
  std::unique_ptr<ChildProcess> q = watch();
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  busy.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q->WaitForLines(Stream::kOut, 1, seconds(5))) << q->Out();
  q->Signal(SIGTERM);
  EXPECT_EQ(0, q->Wait().exitCode);
  std::this_thread::sleep_for(seconds(3));  // the stop outlasts the quiet time

  q = watch();
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  busy.Send(Udp(kVb85lt, "10.0.0.7"));
  // The sentinel's `new` is the first line: the device's frame made none.
  busy.Send(Udp(kSentinel, "10.0.0.99"));
  ASSERT_TRUE(q->WaitForLines(Stream::kOut, 1, seconds(5))) << q->Out();
  EXPECT_EQ("new", Field(Lines(q->Out())[0], "event")) << q->Out();
  EXPECT_EQ("02:5C:B1:65:00:01", Field(Lines(q->Out())[0], "mac")) << q->Out();
  q->Signal(SIGTERM);
  const ProcessResult r = q->Wait();
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_EQ(1u, Lines(r.out).size()) << r.out;
  // Stored as online (readers show it unwatched now that the watcher stopped).
  EXPECT_EQ("online\n", Sqlite(db, "SELECT state FROM device WHERE mac = '02:5C:B1:44:02:00'"));
}

// A device that speaks every 300 ms, from its own thread, until held.
class Chatter {
 public:
  explicit Chatter(const char* ip, const Mac& mac = kVb85lt)
      : mac_(mac), ip_(ip), thread_([this] { Run(); }) {}
  ~Chatter() {
    stop_ = true;
    thread_.join();
  }
  void Say(const char* ip) { ip_ = ip; }
  void Hold(bool held) { held_ = held; }

 private:
  void Run() {
    PeerInjector busy(Live().peerNamespace, Live().busyPeer);
    while (!stop_) {
      if (!held_) busy.Send(Udp(mac_, ip_.load()));
      std::this_thread::sleep_for(milliseconds(300));
    }
  }
  const Mac mac_;
  std::atomic<const char*> ip_;
  std::atomic<bool> held_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The watcher suspended (SIGSTOP) for more than twice the quiet time: that
// time was not listened to. One device goes on speaking (its frames wait in
// the kernel's buffer), another is silent while the watcher is suspended and
// speaks again a second after it resumes: no gone and no back for either.
TEST(WatchLive, ASuspendedWatcherSaysNoGoneOrBack) {
  const ScratchDir dir("suspended");
  ChildProcess q(QuillanCommand({"watch", "-i", Live().busy, "--db", dir / "inventory.db",
                                 "--sensor", "s1", "--json", "--quiet-after", "3s"}));
  ASSERT_TRUE(WaitWatching(q)) << q.Err();
  {
    Chatter speaking("10.0.0.7");
    Chatter pausing("10.0.0.8", kRg73);
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(5))) << q.Out();
    q.Signal(SIGSTOP);
    pausing.Hold(true);
    std::this_thread::sleep_for(seconds(7));  // the suspension under test
    q.Signal(SIGCONT);
    std::this_thread::sleep_for(seconds(1));
    pausing.Hold(false);
    // Longer than the quiet time after the resumption.
    std::this_thread::sleep_for(seconds(4));
  }
  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();
  EXPECT_EQ(0, r.exitCode) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(2u, lines.size()) << r.out;
  for (const std::string& line : lines) EXPECT_EQ("new", Field(line, "event")) << r.out;
}

// The watcher's own wall clock (libfaketime on its process alone) stepped 15
// minutes forward, then 30 minutes behind the true time, while a device
// speaks all along: no gone or back, each step said once on standard error,
// an IP change while the clock is behind recorded with that clock's time,
// and the heartbeats going on.
TEST(WatchLive, StepsOfTheWallClockMakeNoGoneAndLoseNoChange) {
  const std::string library = "/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1";
  ASSERT_TRUE(fs::exists(library)) << "install the faketime package (scripts/install-deps.sh)";
  const ScratchDir dir("clock-steps");
  const std::string db = dir / "inventory.db";
  const std::string offset = dir / "offset";
  WriteWholeFile(offset, "+0\n");
  ChildProcess q({"/usr/bin/env", "LD_PRELOAD=" + library, "FAKETIME_TIMESTAMP_FILE=" + offset,
                  "FAKETIME_NO_CACHE=1", "FAKETIME_DONT_FAKE_MONOTONIC=1",
                  "QUILLAN_HEARTBEAT_SECONDS=1", QUILLAN_BINARY, "watch", "-i", Live().busy,
                  "--db", db, "--sensor", "s1", "--json", "--quiet-after", "3s"});
  ASSERT_TRUE(WaitWatching(q)) << q.Err();
  const auto heartbeat = [&db] {
    return std::stoll("0" + Sqlite(db, "SELECT time FROM heartbeat WHERE sensor = 's1'"));
  };
  const auto trueNow = [] {
    return std::chrono::duration_cast<milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
  };
  constexpr long long kMinuteMs = 60 * 1000;
  {
    Chatter device("10.0.0.7");
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5))) << q.Out();
    WriteWholeFile(offset, "+15m\n");
    ASSERT_TRUE(q.WaitFor(Stream::kErr, "the wall clock stepped forward by 15m0s", seconds(5)))
        << q.Err();
    std::this_thread::sleep_for(seconds(4));  // longer than the quiet time
    WriteWholeFile(offset, "-30m\n");
    ASSERT_TRUE(q.WaitFor(Stream::kErr, "the wall clock stepped back by 45m0s", seconds(5)))
        << q.Err();
    device.Say("10.0.0.8");
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(5))) << q.Out();
    // Heartbeats go on, stamped with the watcher's clock, behind as it is.
    const auto behind = [&](long long time) {
      return std::llabs(trueNow() - 30 * kMinuteMs - time) < kMinuteMs;
    };
    for (int i = 0; i < 50 && !behind(heartbeat()); ++i)
      std::this_thread::sleep_for(milliseconds(100));
    const long long first = heartbeat();
    ASSERT_TRUE(behind(first)) << first;
    for (int i = 0; i < 50 && heartbeat() == first; ++i)
      std::this_thread::sleep_for(milliseconds(100));
    EXPECT_GT(heartbeat(), first);
    std::this_thread::sleep_for(seconds(4));  // longer than the quiet time
  }
  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();
  EXPECT_EQ(0, r.exitCode) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(2u, lines.size()) << r.out;
  EXPECT_EQ("new", Field(lines[0], "event"));
  EXPECT_EQ("ip-changed", Field(lines[1], "event"));
  EXPECT_EQ("10.0.0.7", Field(lines[1], "old_ip"));
  // Said once each.
  for (const std::string& step : {std::string("stepped forward by 15m0s"),
                                  std::string("stepped back by 45m0s")}) {
    std::size_t said = 0;
    for (std::size_t at = r.err.find(step); at != std::string::npos; at = r.err.find(step, at + 1))
      ++said;
    EXPECT_EQ(1u, said) << r.err;
  }
  // Stored as it happened: stamped half an hour behind the true time.
  const long long changedAt =
      std::stoll("0" + Sqlite(db, "SELECT time FROM event WHERE kind = 'ip-changed'"));
  EXPECT_NEAR(static_cast<double>(trueNow() - 30 * kMinuteMs), static_cast<double>(changedAt),
              kMinuteMs);
  EXPECT_EQ("10.0.0.8\n", Sqlite(db, "SELECT ip FROM device"));
}

// The inventory removed under a running watcher: at its next write it stops
// with status 1 and says so; nothing it printed was written to the removed
// file alone.
TEST(WatchLive, AnInventoryRemovedUnderTheWatcherStopsIt) {
  const ScratchDir dir("removed");
  const std::string db = dir / "inventory.db";
  PeerInjector busy(Live().peerNamespace, Live().busyPeer);
  ChildProcess q(QuillanCommand({"watch", "-i", Live().busy, "--db", db, "--sensor", "s1",
                                 "--json"}));
  ASSERT_TRUE(WaitWatching(q)) << q.Err();
  busy.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5))) << q.Out();
  fs::remove(db);
  busy.Send(Udp(kSentinel, "10.0.0.99"));
  const auto written = std::chrono::steady_clock::now();
  const ProcessResult r = q.Wait(seconds(10));
  EXPECT_LT(q.EndTime() - written, seconds(2));
  EXPECT_EQ(1, r.exitCode) << r.err;
  EXPECT_TRUE(Contains(r.err, "the path no longer names the open file")) << r.err;
  EXPECT_TRUE(Contains(r.err, "quillan: 1 event recorded\n")) << r.err;
  EXPECT_EQ(1u, Lines(r.out).size()) << r.out;
}

// The next watcher continues the same inventory: first seen kept, no second
// `new`, event numbers going on.
TEST(WatchLive, ARestartKeepsFirstSeenAndGoesOnNumbering) {
  const ScratchDir dir("restart");
  const std::string db = dir / "state/inventory.db";  // its directory is made
  PeerInjector busy(Live().peerNamespace, Live().busyPeer);
  std::string firstSeen;
  for (const char* ip : {"10.0.0.7", "10.0.0.9"}) {
    ChildProcess q(QuillanCommand({"watch", "-i", Live().busy, "--db", db, "--sensor", "s1",
                                   "--json"}));
    ASSERT_TRUE(WaitWatching(q)) << q.Err();
    busy.Send(Udp(kVb85lt, ip));
    ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5))) << q.Out();
    q.Signal(SIGTERM);
    EXPECT_EQ(0, q.Wait().exitCode);
    const std::string seen = Sqlite(db, "SELECT first_seen FROM device");
    if (firstSeen.empty()) firstSeen = seen;
    EXPECT_EQ(firstSeen, seen);
    std::this_thread::sleep_for(milliseconds(20));
  }
  const ProcessResult events = RunQuillan({"events", "--db", db, "--json"});
  EXPECT_EQ((std::vector<std::string>{
                "s1#1 new 02:5C:B1:44:02:00 10.0.0.7  " + Live().busy + " ",
                "s1#2 ip-changed 02:5C:B1:44:02:00 10.0.0.9 10.0.0.7 " + Live().busy + " "}),
            EventKeys(events.out));
}

// A foreign file, a newer schema or a file another watcher holds: status 1,
// the cause named, the file as it was; the readers refuse the same files.
TEST(WatchLive, RefusesFilesItMustNotTouch) {
  const ScratchDir dir("refusals");
  WriteWholeFile(dir / "text.db", "a note, not a database\n");
  Sqlite(dir / "other.db", "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
  Sqlite(dir / "newer.db", "PRAGMA application_id=1363758678; PRAGMA user_version=99;"
                           " CREATE TABLE device(x);");
  ChildProcess holder(QuillanCommand({"watch", "-i", Live().idle, "--db", dir / "held.db"}));
  ASSERT_TRUE(WaitWatching(holder)) << holder.Err();
  struct Case {
    const char* file;
    const char* says;
  };
  for (const Case& c : {Case{"text.db", "not an inventory (not an SQLite database)"},
                        Case{"other.db", "not an inventory (another program's database)"},
                        Case{"newer.db", "written by a newer version of quillan"},
                        Case{"held.db", "another watcher holds this inventory"}}) {
    SCOPED_TRACE(c.file);
    const std::string path = dir / c.file;
    const std::string before = ReadWholeFile(path);
    const ProcessResult w = RunQuillan({"watch", "-i", Live().busy, "--db", path});
    EXPECT_EQ(1, w.exitCode);
    EXPECT_EQ(0u, w.err.find("quillan: cannot open the inventory " + path + ": " + c.says))
        << w.err;
    if (std::string(c.file) != "held.db") {
      for (const char* reader : {"inventory", "events"}) {
        const ProcessResult r = RunQuillan({reader, "--db", path});
        EXPECT_EQ(1, r.exitCode) << reader;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
      }
    }
    EXPECT_EQ(before, ReadWholeFile(path));
  }
  holder.Signal(SIGTERM);
  EXPECT_EQ(0, holder.Wait().exitCode);
}

// kill -9 at a random moment of a flood of new devices and IP changes:
// the file passes SQLite's integrity check, holds every event printed before
// the kill, and the next watcher keeps each device's first-seen time.
TEST(WatchLive, KillNineUnderAFloodLosesNothingPrinted) {
  const ScratchDir dir("kill");
  const std::string db = dir / "inventory.db";
  std::mt19937 random(static_cast<unsigned>(getpid()));
  std::map<std::string, std::string> firstSeen;
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ChildProcess q(QuillanCommand({"watch", "-i", Live().busy, "--db", db, "--sensor", "s1",
                                   "--json"}));
    ASSERT_TRUE(WaitWatching(q)) << q.Err();
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      PeerInjector busy(Live().peerNamespace, Live().busyPeer);
      for (int n = 0; !stop; ++n) {
        const int device = n % 600;
        const std::string ip = "10.1." + std::to_string(n / 600 % 4) + "." +
                               std::to_string(device % 250 + 1);
        busy.Send(Udp(DeviceMac(device), ip.c_str()));
      }
    });
    // The kill comes while events are being printed, however slow the build
    // (a sanitizer's watcher may print its first only after a second).
    EXPECT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(20))) << q.Err();
    std::this_thread::sleep_for(milliseconds(std::uniform_int_distribution<>(100, 900)(random)));
    q.Signal(SIGKILL);
    const ProcessResult r = q.Wait();
    stop = true;
    flood.join();
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(SIGKILL, r.signal);
    // Only whole lines were printed before the kill.
    const std::string printed = r.out.substr(0, r.out.rfind('\n') + 1);
    std::printf("[ figures  ] round %d: %zu events printed before kill -9\n", round,
                Lines(printed).size());
    EXPECT_EQ("ok\n", Sqlite(db, "PRAGMA integrity_check"));
    const std::vector<std::string> stored =
        EventKeys(RunQuillan({"events", "--db", db, "--json"}).out);
    const std::set<std::string> storedSet(stored.begin(), stored.end());
    for (const std::string& key : EventKeys(printed))
      EXPECT_EQ(1u, storedSet.count(key)) << "printed but not stored: " << key;
    for (const std::string& line :
         Lines(Sqlite(db, "SELECT mac || ' ' || first_seen FROM device"))) {
      const std::string mac = line.substr(0, line.find(' '));
      auto [it, added] = firstSeen.emplace(mac, line);
      if (!added) EXPECT_EQ(it->second, line);
    }
  }
  EXPECT_FALSE(firstSeen.empty());
}

// The arguments reach the program as they are, one word each, with no shell
// between: an adapter name and a program path that a shell would run as
// commands run nothing.
TEST(WatchLive, ExecPassesHostileValuesAsPlainArguments) {
  const ScratchDir dir("exec");
  const std::string hostileAdapter = "$(touch${IFS}P)";
  const std::string peerName = Live().captureNamespace.substr(0, 9) + "x";
  ASSERT_EQ(0, RunProcess({"/usr/sbin/ip", "link", "add", hostileAdapter, "type", "veth", "peer", "name",
                           peerName}).exitCode);
  struct LinkRemover {
    std::string name;
    ~LinkRemover() { RunProcess({"/usr/sbin/ip", "link", "del", name}); }
  } remover{peerName};
  for (const std::string& name : {hostileAdapter, peerName})
    ASSERT_EQ(0, RunProcess({"/usr/sbin/ip", "link", "set", name, "up"}).exitCode);
  // The watcher takes an adapter without carrier for a pulled cable.
  ASSERT_TRUE(WaitUntil([&] {
    return ReadWholeFile("/sys/class/net/" + hostileAdapter + "/carrier") == "1\n";
  }, seconds(30)));

  const fs::path programDir = dir.path / "a b;touch Q;'$(touch R)'`touch S`";
  fs::create_directories(programDir);
  const std::string record = dir / "arguments";
  const std::string program = (programDir / "record;touch T").string();
  WriteWholeFile(program, "#!/bin/sh\nprintf '[%s]\\n' \"$#\" \"$@\" >> '" + record + "'\n");
  fs::permissions(program, fs::perms::owner_all);

  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path);
  ChildProcess q(QuillanCommand({"watch", "-i", hostileAdapter, "--db", dir / "inventory.db",
                                 "--exec", program}));
  const bool watching = WaitWatching(q);
  fs::current_path(cwd);
  ASSERT_TRUE(watching) << q.Err();
  PeerInjector peer(Live().captureNamespace, peerName);
  peer.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5))) << q.Err();
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(record); }, seconds(30))) << q.Err();
  q.Signal(SIGTERM);
  EXPECT_EQ(0, q.Wait().exitCode);

  const std::vector<std::string> args = Lines(ReadWholeFile(record));
  ASSERT_EQ(11u, args.size()) << ReadWholeFile(record);
  EXPECT_EQ((std::vector<std::string>{"[10]", "[new]", "[02:5C:B1:44:02:00]", "[VB85LT]",
                                      "[10.0.0.7]", "[]", "[" + hostileAdapter + "]"}),
            std::vector<std::string>(args.begin(), args.begin() + 7));
  EXPECT_TRUE(std::regex_match(args[7], std::regex(R"(\[\d{4}-\d\d-\d\dT[0-9:.]+Z\])")))
      << args[7];
  // After them: the sensor (the host's name here), no old adapter, no other MAC.
  EXPECT_NE("[]", args[8]);
  EXPECT_EQ((std::vector<std::string>{"[]", "[]"}), std::vector<std::string>(args.begin() + 9, args.end()));
  for (const char* made : {"P", "Q", "R", "S", "T"}) {
    EXPECT_FALSE(fs::exists(dir.path / made)) << made;
    EXPECT_FALSE(fs::exists(cwd / made)) << made;
  }
}

// The processes whose command line holds `marker`.
int ProcessesWith(const std::string& marker) {
  int found = 0;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    std::string line = ReadWholeFile((e.path() / "cmdline").string());
    for (char& c : line)
      if (c == '\0') c = ' ';
    if (Contains(line, marker)) ++found;
  }
  return found;
}

// Runs that hang, each with a child in its group and one that left it, and
// thousands of events waiting: a stop ends the watcher within 2 s, what
// waited is counted as not run, and nothing the runs started is left.
TEST(WatchLive, AStopEndsHangingRunsAndEverythingTheyStarted) {
  const ScratchDir dir("exec-end");
  const std::string marker = "sleep 3600." + std::to_string(getpid());
  const std::string program = dir / "hangs";
  WriteWholeFile(program, "#!/bin/sh\n" + marker + "1 &\nsetsid " + marker + "2 &\n" + marker +
                              "3\n");
  fs::permissions(program, fs::perms::owner_all);
  ChildProcess q(QuillanCommand({"watch", "-i", Live().busy, "--db", dir / "inventory.db",
                                 "--exec", program}));
  ASSERT_TRUE(WaitWatching(q)) << q.Err();
  PeerInjector busy(Live().peerNamespace, Live().busyPeer);
  constexpr int kDevices = 3000;
  // Each on an IP of its own: one event each, no conflicts.
  for (int n = 0; n < kDevices; ++n)
    busy.Send(Udp(DeviceMac(n), ("10.6." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1)).c_str()));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, kDevices, seconds(30))) << q.Err();
  for (int i = 0; i < 100 && ProcessesWith(marker) < 12; ++i)
    std::this_thread::sleep_for(milliseconds(20));
  EXPECT_EQ(12, ProcessesWith(marker));  // four runs under way, three processes each
  const auto stopped = std::chrono::steady_clock::now();
  q.Signal(SIGTERM);
  const ProcessResult r = q.Wait();
  const auto ending = q.EndTime() - stopped;
  std::printf("[ figures  ] stopped with 4 runs hanging and %d waiting in %lld ms\n",
              kDevices - 4,
              static_cast<long long>(std::chrono::duration_cast<milliseconds>(ending).count()));
  EXPECT_EQ(0, r.exitCode) << r.err;
  EXPECT_LT(ending, seconds(2));
  EXPECT_TRUE(Contains(r.err, "--exec: " + std::to_string(kDevices - 4) + " events not passed to " +
                                  program + ": the watcher was ending")) << r.err;
  EXPECT_TRUE(Contains(r.err, "--exec: 4 runs of " + program + " killed unfinished")) << r.err;
  EXPECT_EQ(0, ProcessesWith(marker));
}

// Values another program wrote to the file reach text output escaped: no
// line or column more, nothing a terminal would take as a command.
TEST(WatchLive, StoredControlCharactersAreEscapedInTextOutput) {
  const ScratchDir dir("escape");
  const std::string db = dir / "inventory.db";
  ChildProcess q(QuillanCommand({"watch", "-i", Live().busy, "--db", db, "--sensor", "s1"}));
  ASSERT_TRUE(WaitWatching(q)) << q.Err();
  PeerInjector(Live().peerNamespace, Live().busyPeer).Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5))) << q.Err();
  q.Signal(SIGTERM);
  ASSERT_EQ(0, q.Wait().exitCode);
  Sqlite(db, "INSERT INTO device (mac, sensor, model, ip, adapter, first_seen, last_seen)"
             " SELECT mac, 'x' || char(10) || 'forged' || char(27) || '[2J',"
             " model, ip, adapter || char(9) || 'col', first_seen, last_seen FROM device;"
             " INSERT INTO event (sensor, sequence, kind, time, mac, model, ip, old_ip, adapter,"
             " old_adapter) SELECT 'x' || char(10) || 'forged', sequence, kind, time, mac,"
             " model || char(27) || ']0;t' || char(7), ip, old_ip, adapter, old_adapter FROM event;");
  struct Case {
    const char* command;
    std::size_t columns;
    std::string forged;  // what the other program's row shows
  };
  const Case cases[] = {
      {"inventory", 11, "\t" + Live().busy + "\\tcol\t"},
      {"inventory", 11, "\tx\\nforged\\x1b[2J\tonline\t0\t-\t-\n"},
      {"events", 12, "\tVB85LT\\x1b]0;t\\x07\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ProcessResult r = RunQuillan({c.command, "--db", db});
    ASSERT_EQ(0, r.exitCode) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_EQ(2u, lines.size()) << r.out;
    for (const std::string& line : lines) {
      EXPECT_EQ(c.columns - 1, static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t')))
          << line;
      for (const unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 || ch == '\t') << line;
    }
    EXPECT_TRUE(Contains(r.out, c.forged)) << r.out;
  }
}

// The watcher follows its adapters through the scan's own following: an
// adapter deleted and made again is watched again, and what it then shows
// goes on in the same inventory.
TEST(WatchLive, AnAdapterThatGoesAndComesBackIsWatchedAgain) {
  const ScratchDir dir("follow");
  const std::string db = dir / "inventory.db";
  OwnPair pair("w");
  const std::string& name = pair.Name();
  pair.Make();
  ChildProcess q(QuillanCommand({"watch", "-i", name, "--db", db, "--sensor", "s1", "--json"}));
  ASSERT_TRUE(WaitWatching(q)) << q.Err();
  pair.Send(Udp(kVb85lt, "10.0.0.7"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 1, seconds(5)));
  ASSERT_NO_FATAL_FAILURE(LoseAndBringBack(pair, q));
  pair.Send(Udp(kVb85lt, "10.0.0.8"));
  ASSERT_TRUE(q.WaitForLines(Stream::kOut, 2, seconds(5))) << q.Out();
  q.Signal(SIGTERM);
  EXPECT_EQ(0, q.Wait().exitCode);
  EXPECT_EQ((std::vector<std::string>{
                "s1#1 new 02:5C:B1:44:02:00 10.0.0.7  " + name + " ",
                "s1#2 ip-changed 02:5C:B1:44:02:00 10.0.0.8 10.0.0.7 " + name + " "}),
            EventKeys(RunQuillan({"events", "--db", db, "--json"}).out));
}

}  // namespace
}  // namespace quillan::test

namespace quillan::test {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The inventory on a small tmpfs of the watcher's own mount namespace,
// filled by new devices: the watcher stops with status 1, says the disk is
// full and how many changes it could not store; every event it printed is
// stored and the file is whole.
TEST(WatchLive, AFullDiskStopsTheWatcherWithNothingPrintedThatIsNotStored) {
  const ScratchDir dir("full-disk");
  const std::string disk = dir / "disk";
  fs::create_directories(disk);
  const std::string script =
      "mount -t tmpfs -o size=512k tmpfs \"$1\" || exit 90\n"
      "\"$2\" watch -i \"$3\" --db \"$1/inventory.db\" --sensor s1 --json >\"$4/printed\" "
      "2>\"$4/said\"\n"
      "echo $? >\"$4/status.tmp\"\n"
      "/usr/bin/sqlite3 \"$1/inventory.db\" 'PRAGMA integrity_check' >\"$4/check\"\n"
      "\"$2\" events --db \"$1/inventory.db\" --json >\"$4/stored\"\n"
      "mv \"$4/status.tmp\" \"$4/status\"\n";
  ChildProcess q({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script,
                  "sh", disk, QUILLAN_BINARY, Live().busy, dir.path.string()});
  const auto limit = std::chrono::steady_clock::now() + seconds(60);
  while (FileText(dir / "said").find("Ctrl-C stops") == std::string::npos) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << FileText(dir / "said");
    std::this_thread::sleep_for(milliseconds(50));
  }
  PeerInjector busy(Live().peerNamespace, Live().busyPeer);
  for (int n = 0; !fs::exists(dir / "status"); ++n) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << FileText(dir / "said");
    // Each device its own address: one shared IP would be a conflict.
    const std::string ip = "10.9." + std::to_string(n % 60000 / 250) + "." +
                           std::to_string(n % 250 + 1);
    busy.Send(Udp(DeviceMac(n % 60000), ip.c_str()));
    if (n % 50 == 0) std::this_thread::sleep_for(milliseconds(5));
  }
  q.Wait();
  const std::string said = FileText(dir / "said");
  EXPECT_EQ("1\n", FileText(dir / "status")) << said;
  EXPECT_TRUE(Contains(said, "disk is full")) << said;
  EXPECT_TRUE(std::regex_search(said, std::regex("; [1-9][0-9]* changes seen were not stored")))
      << said;
  EXPECT_EQ("ok\n", FileText(dir / "check"));
  const std::vector<std::string> printed = EventKeys(FileText(dir / "printed"));
  const std::vector<std::string> stored = EventKeys(FileText(dir / "stored"));
  EXPECT_FALSE(printed.empty());
  EXPECT_EQ(printed, stored);
}

}  // namespace
}  // namespace quillan::test
