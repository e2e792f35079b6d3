// Watchers on several segments that share one PostgreSQL database, which the
// tests start themselves: one inventory naming each device's sensor, nothing
// lost or doubled while the server is away or dies after a commit, one
// schema from watchers that start at once, and no password anywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "commit_reply_cutter.h"
#include "frame_builder.h"
#include "live_env.h"
#include "live_frames.h"
#include "postgres_server.h"
#include "quillan_binary.h"
#include "watch_output.h"

namespace quillan::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;
using Stream = ChildProcess::Stream;

std::multiset<std::string> EventKeys(const std::string& jsonLines) {
  std::multiset<std::string> keys;
  for (const std::string& line : Lines(jsonLines)) keys.insert(EventKey(line));
  return keys;
}

const char kStoredEvents[] =
    "SELECT sensor || '#' || sequence || ' ' || kind || ' ' || mac || ' ' || ip || ' ' || "
    "old_ip || ' ' || adapter || ' ' || old_adapter FROM quillan_events";

Mac DeviceMac(int n) {
  return Mac{0x02, 0x5C, 0xB1, 0x71, static_cast<std::uint8_t>(n >> 8),
             static_cast<std::uint8_t>(n & 0xFF)};
}

std::string MacText(const Mac& mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2],
                mac[3], mac[4], mac[5]);
  return text;
}

bool WaitWatching(ChildProcess& q) {
  return q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", seconds(20));
}

// One segment: where its watcher captures and where frames come from.
struct Segment {
  std::string sensor;
  std::string captureNamespace;  // empty: the one the tests run in
  std::string adapter;
  std::string peerNamespace;
  std::string peer;
};

std::vector<std::string> InNamespace(const std::string& ns, std::vector<std::string> command) {
  if (ns.empty()) return command;
  command.insert(command.begin(), {"/usr/sbin/ip", "netns", "exec", ns});
  return command;
}

class WatchPostgres : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PGPASSFILE", server_.PassFile().c_str(), 1);
    unsetenv("PGPASSWORD");
  }
  // The next test's server is made before its SetUp: it must not meet this
  // one's password.
  void TearDown() override { unsetenv("PGPASSWORD"); }

  std::unique_ptr<ChildProcess> Watch(const Segment& s, const std::string& db,
                                      std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"watch", "-i", s.adapter, "--db", db, "--sensor", s.sensor,
                                     "--json", "--spool", scratch_ / ("spool-" + s.sensor)};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<ChildProcess>(InNamespace(s.captureNamespace, QuillanCommand(args)));
  }

  // Every event printed is stored, each once.
  void ExpectStoredOnce(const std::multiset<std::string>& printed) {
    const std::vector<std::string> stored = Lines(server_.Query(kStoredEvents));
    const std::multiset<std::string> storedSet(stored.begin(), stored.end());
    EXPECT_EQ(stored.size(), std::set<std::string>(stored.begin(), stored.end()).size())
        << "an event stored twice";
    EXPECT_EQ(storedSet, printed);
    const ProcessResult read = RunQuillan({"events", "--db", server_.Uri(), "--json"});
    EXPECT_EQ(0, read.exitCode) << read.err;
    EXPECT_EQ(EventKeys(read.out), printed);
  }

  PostgresServer server_;
  ScratchDir scratch_{"postgres"};
};

// Four watchers on four segments, started at once on an empty database:
// one schema, and `inventory` lists every device with the sensor that saw
// it, a device seen on every segment once per sensor.
TEST_F(WatchPostgres, FourSegmentsOneInventoryOneSchema) {
  const LiveEnv& live = Live();
  const std::string prefix = std::getenv("QLV_PREFIX");
  for (const char* peer : {"e0", "e1"})
    ASSERT_EQ(0, RunProcess({"/usr/sbin/ip", "-n", live.manyNamespace, "link", "set",
                             prefix + peer, "up"}).exitCode);
  const std::vector<Segment> segments = {
      {"north", "", live.busy, live.peerNamespace, live.busyPeer},
      {"south", "", live.idle, live.peerNamespace, live.idlePeer},
      {"east", live.manyNamespace, live.many[0], live.manyNamespace, prefix + "e0"},
      {"west", live.manyNamespace, live.many[1], live.manyNamespace, prefix + "e1"},
  };
  std::vector<std::unique_ptr<ChildProcess>> watchers;
  for (const Segment& s : segments) watchers.push_back(Watch(s, server_.Uri()));
  for (auto& w : watchers) ASSERT_TRUE(WaitWatching(*w)) << w->Err();

  std::string expected;
  std::vector<std::string> everywhere;
  for (std::size_t n = 0; n < segments.size(); ++n) {
    PeerInjector peer(segments[n].peerNamespace, segments[n].peer);
    const std::string ip = "10.9.0." + std::to_string(n + 1);
    peer.Send(Udp(kVb85lt, ip.c_str()));  // on every segment
    const std::string own = "10.9.1." + std::to_string(n + 1);  // no conflict with the first
    peer.Send(Udp(DeviceMac(static_cast<int>(n)), own.c_str()));  // on this one alone
    everywhere.push_back(MacText(kVb85lt) + " " + segments[n].sensor);
  }
  for (auto& w : watchers) ASSERT_TRUE(w->WaitForLines(Stream::kOut, 2, seconds(10))) << w->Err();
  std::multiset<std::string> printed;
  for (auto& w : watchers) {
    w->Signal(SIGINT);
    const ProcessResult r = w->Wait();
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(r.err.find("away"), std::string::npos) << r.err;
    for (const std::string& key : EventKeys(r.out)) printed.insert(key);
  }
  EXPECT_EQ(printed.size(), 8u);
  // One schema row, of the version this build writes.
  EXPECT_EQ("1|3\n", server_.Query("SELECT count(*), max(version) FROM quillan_schema"));
  ExpectStoredOnce(printed);

  const ProcessResult all = RunQuillan({"inventory", "--db", server_.Uri(), "--json"});
  ASSERT_EQ(0, all.exitCode) << all.err;
  std::vector<std::string> listed;
  for (const std::string& line : Lines(all.out))
    listed.push_back(Field(line, "mac") + " " + Field(line, "sensor"));
  ASSERT_EQ(listed.size(), 8u) << all.out;
  for (const std::string& device : everywhere)
    EXPECT_NE(std::find(listed.begin(), listed.end(), device), listed.end()) << device;
  for (std::size_t n = 0; n < segments.size(); ++n)
    EXPECT_NE(std::find(listed.begin(), listed.end(),
                        MacText(DeviceMac(static_cast<int>(n))) + " " + segments[n].sensor),
              listed.end());

  const ProcessResult east = RunQuillan({"inventory", "--db", server_.Uri(), "--sensor", "east"});
  ASSERT_EQ(0, east.exitCode) << east.err;
  EXPECT_EQ(Lines(east.out).size(), 2u) << east.out;
  EXPECT_NE(east.out.find("east"), std::string::npos);
  EXPECT_EQ(east.out.find("north"), std::string::npos);
}

// New devices and IP changes until `stop`: a thousand devices, each of
// which takes another address every second.
void Flood(const std::string& peerNamespace, const std::string& peer, std::atomic<bool>& stop) {
  PeerInjector injector(peerNamespace, peer);
  const auto start = std::chrono::steady_clock::now();
  for (int n = 0; !stop; ++n) {
    const int device = n % 1000;
    const auto second = std::chrono::duration_cast<seconds>(std::chrono::steady_clock::now() -
                                                            start).count();
    // An IP of its own each second: changes, but no two devices on one IP.
    const std::string ip = "10." + std::to_string(2 + device / 250) + "." +
                           std::to_string(second % 200) + "." + std::to_string(device % 250 + 1);
    injector.Send(Udp(DeviceMac(device), ip.c_str()));
    if (n % 100 == 0) std::this_thread::sleep_for(milliseconds(5));
  }
}

// Reads the watcher's output for `time`, as a reader at a terminal does.
void Read(ChildProcess& q, std::chrono::milliseconds time) {
  q.WaitFor(Stream::kOut, "\nnever printed\n", time);
}

// Ends the flood, then the watcher, which sends what is left first.
ProcessResult EndFlood(ChildProcess& q, std::atomic<bool>& stop, std::thread& flood) {
  stop = true;
  flood.join();
  q.Signal(SIGINT);
  ProcessResult r = q.Wait(seconds(60));
  EXPECT_EQ(0, r.exitCode) << r.err;
  return r;
}

// The server stopped for 10 s in the middle of a flood, then started: the
// watcher goes on printing, says once that the database is away and once
// that it is back, and the database ends with every printed event once.
TEST_F(WatchPostgres, TenSecondsAwayDuringAFloodLosesAndDoublesNothing) {
  const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  auto q = Watch(segment, server_.Uri());
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  std::atomic<bool> stop{false};
  std::thread flood(Flood, segment.peerNamespace, segment.peer, std::ref(stop));
  Read(*q, seconds(2));
  server_.Stop();
  const std::size_t before = Lines(q->Out()).size();
  Read(*q, seconds(10));
  const std::size_t during = Lines(q->Out()).size();
  server_.Start();
  Read(*q, seconds(2));
  const ProcessResult r = EndFlood(*q, stop, flood);
  EXPECT_GT(during, before) << "the watcher stopped printing while the database was away";
  std::printf("[ figures  ] %zu events printed, %zu of them while the database was away\n",
              Lines(r.out).size(), during - before);
  auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = r.err.find(part, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  EXPECT_EQ(1u, count("the database is away")) << r.err;
  EXPECT_EQ(1u, count("the database is back")) << r.err;
  ExpectStoredOnce(EventKeys(r.out));
}

// kill -9 of the watcher in the middle of a flood, while its forwarder
// sends, then a watcher on the same spool: every event either printed is in
// the database once.
TEST_F(WatchPostgres, AWatcherKilledMidForwardAndRestartedOnItsSpoolStoresEachEventOnce) {
  const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  std::atomic<bool> stop{false};
  std::thread flood(Flood, segment.peerNamespace, segment.peer, std::ref(stop));
  auto first = Watch(segment, server_.Uri());
  ASSERT_TRUE(WaitWatching(*first)) << first->Err();
  Read(*first, seconds(2));
  first->Signal(SIGKILL);
  std::string printed = first->Wait(seconds(10)).out;
  printed.erase(printed.rfind('\n') + 1);  // a line cut by the kill was not printed
  ASSERT_FALSE(printed.empty());
  auto second = Watch(segment, server_.Uri());
  ASSERT_TRUE(WaitWatching(*second)) << second->Err();
  Read(*second, seconds(1));
  const ProcessResult r = EndFlood(*second, stop, flood);
  std::multiset<std::string> all = EventKeys(printed);
  for (const std::string& key : EventKeys(r.out)) all.insert(key);
  std::printf("[ figures  ] %zu events printed before the kill, %zu after\n",
              EventKeys(printed).size(), EventKeys(r.out).size());
  ExpectStoredOnce(all);
}

// The server dies right after committing a batch, before its reply reaches
// the watcher: the watcher sends the batch again once the server is back,
// and the database keeps each event once.
TEST_F(WatchPostgres, ServerKilledRightAfterACommitCausesNoDuplicate) {
  CommitReplyCutter cutter(server_.SocketDir(), server_.Port(), [&] { server_.Stop(); });
  const std::string viaCutter = "postgresql://quillan@/quillan?host=" + cutter.SocketDir() +
                                "&port=" + std::to_string(server_.Port());
  const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  auto q = Watch(segment, viaCutter);
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  std::atomic<bool> stop{false};
  std::thread flood(Flood, segment.peerNamespace, segment.peer, std::ref(stop));
  Read(*q, seconds(1));
  cutter.Arm();
  for (int i = 0; i < 100 && server_.Running(); ++i) Read(*q, milliseconds(100));
  EXPECT_EQ(1, cutter.Cuts());
  if (!server_.Running()) server_.Start();
  Read(*q, seconds(2));
  const ProcessResult r = EndFlood(*q, stop, flood);
  EXPECT_NE(r.err.find("the database is back"), std::string::npos) << r.err;
  ExpectStoredOnce(EventKeys(r.out));
}

// Reads every file under `dir` (the spool, its journal files).
std::string AllFiles(const fs::path& dir) {
  std::string all;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    all += std::string(std::istreambuf_iterator<char>(in), {});
  }
  return all;
}

// The password, given the ways libpq takes it, shows nowhere: not in what
// the watcher and the readers print, not in its spool; a connection text
// that holds one is refused without repeating it.
TEST_F(WatchPostgres, ThePasswordAppearsNowhere) {
  const std::string& password = server_.Password();
  const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  std::string everything;
  for (const bool fromEnvironment : {false, true}) {
    SCOPED_TRACE(fromEnvironment ? "PGPASSWORD" : "PGPASSFILE");
    if (fromEnvironment) {
      unsetenv("PGPASSFILE");
      setenv("PGPASSWORD", password.c_str(), 1);
    }
    auto q = Watch(segment, server_.Uri());
    ASSERT_TRUE(WaitWatching(*q)) << q->Err();
    EXPECT_NE(q->Err().find("inventory PostgreSQL database quillan on " + server_.SocketDir() +
                            " port " + std::to_string(server_.Port()) + "; Ctrl-C stops"),
              std::string::npos) << q->Err();
    PeerInjector peer(segment.peerNamespace, segment.peer);
    peer.Send(Udp(DeviceMac(fromEnvironment ? 1 : 2), "10.3.0.1"));
    ASSERT_TRUE(q->WaitForLines(Stream::kOut, 1, seconds(10))) << q->Err();
    server_.Stop();  // the messages about an absent database, too
    peer.Send(Udp(DeviceMac(fromEnvironment ? 3 : 4), "10.3.0.2"));
    ASSERT_TRUE(q->WaitFor(Stream::kErr, "the database is away", seconds(10))) << q->Err();
    server_.Start();
    ASSERT_TRUE(q->WaitFor(Stream::kErr, "the database is back", seconds(10))) << q->Err();
    q->Signal(SIGINT);
    const ProcessResult r = q->Wait();
    EXPECT_EQ(0, r.exitCode) << r.err;
    everything += r.out + r.err;
    for (const char* command : {"inventory", "events"}) {
      const ProcessResult read = RunQuillan({command, "--db", server_.Uri()});
      EXPECT_EQ(0, read.exitCode) << read.err;
      everything += read.out + read.err;
    }
  }
  const std::string withPassword =
      "postgresql://quillan:" + password + "@/quillan?host=" + server_.SocketDir() +
      "&port=" + std::to_string(server_.Port());
  const std::string where =
      "host=" + server_.SocketDir() + " port=" + std::to_string(server_.Port());
  // libpq reads a password from the text and from a connection text in its
  // dbname alike (that one it would hand to the server as a name).
  for (const std::string& text :
       {withPassword, "dbname=" + withPassword,
        where + " dbname='" + where + " dbname=quillan password=" + password + "'"}) {
    SCOPED_TRACE(text.substr(0, 12));
    for (const std::string& command : {"watch", "inventory", "events"}) {
      const ProcessResult r = RunQuillan({command, "--db", text});
      EXPECT_EQ(1, r.exitCode) << command;
      EXPECT_NE(r.err.find("holds a password"), std::string::npos) << r.err;
      everything += r.out + r.err;
    }
  }
  everything += AllFiles(scratch_.path);
  EXPECT_NE(everything.find("10.3.0.1"), std::string::npos);  // what was searched holds data
  EXPECT_EQ(everything.find(password), std::string::npos);
}

// libpq's messages name what failed; the messages around them name the
// database by name, host and port, never by the connection text.
TEST_F(WatchPostgres, MessagesNeverRepeatTheConnectionText) {
  const std::string where =
      "host=" + server_.SocketDir() + " port=" + std::to_string(server_.Port());
  for (const std::string& text :
       {"postgresql://quillan@/nosuch?host=" + server_.SocketDir() +
            "&port=" + std::to_string(server_.Port()),
        where + " user=quillan dbname=nosuch"}) {
    SCOPED_TRACE(text);
    std::string said;
    for (const char* command : {"inventory", "events"}) {
      const ProcessResult r = RunQuillan({command, "--db", text});
      EXPECT_EQ(1, r.exitCode) << r.err;
      EXPECT_EQ(r.err.find("quillan: cannot open the inventory PostgreSQL database nosuch on " +
                           server_.SocketDir() + " port " + std::to_string(server_.Port()) +
                           ": "),
                0u) << r.err;
      EXPECT_NE(r.err.find("database \"nosuch\" does not exist"), std::string::npos) << r.err;
      said += r.err;
    }
    const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
    auto q = Watch(segment, text);
    EXPECT_TRUE(q->WaitFor(Stream::kErr, "\"nosuch\" does not exist", seconds(20))) << q->Err();
    q->Signal(SIGINT);
    said += q->Wait().err;
    for (const std::string& connectionText : {text, std::string("postgresql://"),
                                              std::string("host="), std::string("dbname=")})
      EXPECT_EQ(said.find(connectionText), std::string::npos) << said;
  }
}

// A device gone on a watcher that writes through its spool: the state, the
// last-seen time and the history reach the shared database.
TEST_F(WatchPostgres, GoneReachesTheDatabaseWithItsLastSeenTime) {
  const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  auto q = Watch(segment, server_.Uri(), {"--quiet-after", "2s"});
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  PeerInjector(segment.peerNamespace, segment.peer).Send(Udp(DeviceMac(9), "10.4.0.9"));
  ASSERT_TRUE(q->WaitForLines(Stream::kOut, 2, seconds(15))) << q->Out();
  q->Signal(SIGINT);
  ASSERT_EQ(0, q->Wait().exitCode);
  const std::vector<std::string> printed = Lines(q->Out());
  EXPECT_EQ("gone", Field(printed[1], "event"));
  const ProcessResult events = RunQuillan({"events", "--db", server_.Uri(), "--json"});
  ASSERT_EQ(0, events.exitCode) << events.err;
  EXPECT_EQ(printed, Lines(events.out));
  EXPECT_EQ(Field(printed[0], "time"), Field(Lines(events.out).at(1), "silent_since"));
  const ProcessResult inventory = RunQuillan({"inventory", "--db", server_.Uri(), "--json"});
  EXPECT_EQ("gone", Field(inventory.out, "state")) << inventory.out;
  const ProcessResult history =
      RunQuillan({"history", "--db", server_.Uri(), "02:5C:B1:71:00:09"});
  ASSERT_EQ(0, history.exitCode) << history.err;
  EXPECT_NE(std::string::npos, history.out.find("s1\tonline\t-\t" + Field(printed[0], "time") +
                                                "\t" + Field(printed[0], "time") + "\n"))
      << history.out;
}

// Rows another program wrote to the shared database reach text output
// escaped: no line or column more, nothing a terminal would take as a command.
TEST_F(WatchPostgres, StoredControlCharactersAreEscapedInTextOutput) {
  const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  auto q = Watch(segment, server_.Uri());
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  PeerInjector(segment.peerNamespace, segment.peer).Send(Udp(DeviceMac(7), "10.4.0.1"));
  ASSERT_TRUE(q->WaitForLines(Stream::kOut, 1, seconds(10))) << q->Err();
  q->Signal(SIGINT);
  ASSERT_EQ(0, q->Wait().exitCode);
  server_.Query("INSERT INTO quillan_devices SELECT E'x\\nforged\\x1b[2J', mac, model, ip,"
                " adapter || E'\\tcol', first_seen, last_seen FROM quillan_devices");
  const ProcessResult r = RunQuillan({"inventory", "--db", server_.Uri()});
  ASSERT_EQ(0, r.exitCode) << r.err;
  const std::vector<std::string> lines = Lines(r.out);
  EXPECT_EQ(2u, lines.size()) << r.out;
  for (const std::string& line : lines)
    for (const unsigned char ch : line) EXPECT_TRUE(ch >= 0x20 || ch == '\t') << line;
  for (const char* forged : {"\\tcol\t", "\tx\\nforged\\x1b[2J\tonline\t0\n"})
    EXPECT_NE(r.out.find(forged), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quillan::test
