// Watchers on several segments that share one PostgreSQL database, which the
// tests start themselves: one inventory naming each device's sensor, nothing
// lost or doubled while the server is away or dies after a commit, one
// schema from watchers that start at once, and no password anywhere.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "commit_reply_cutter.h"
#include "frame_builder.h"
#include "live_env.h"
#include "live_frames.h"
#include "postgres_schema.h"
#include "postgres_server.h"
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

// The longest a busy machine may take for what takes milliseconds on an idle
// one (a watcher starting, a line printed, a reconnection), in every build:
// these waits end as soon as what they wait for is there.
constexpr seconds kPatience{60};

// The event's number in a key "sensor#number kind ...".
long EventNumber(const std::string& key) { return std::stol(key.substr(key.find('#') + 1)); }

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
  return q.WaitFor(Stream::kErr, "; Ctrl-C stops\n", kPatience);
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

  // The spool is the sensor's unless `spool` names another.
  std::unique_ptr<ChildProcess> Watch(const Segment& s, const std::string& db,
                                      std::vector<std::string> more = {},
                                      const std::string& spool = "") {
    std::vector<std::string> args = {"watch", "-i", s.adapter, "--db", db, "--sensor", s.sensor,
                                     "--json", "--spool",
                                     scratch_ / (spool.empty() ? "spool-" + s.sensor : spool)};
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<ChildProcess>(InNamespace(s.captureNamespace, QuillanCommand(args)));
  }

  // Every event printed is stored, each once. `cut`: a watcher was killed
  // between a batch's commit and its lines, so the events numbered between
  // the last it printed and the first its successor printed are stored
  // without being printed (the successor knows them): all of those, and
  // nothing else.
  void ExpectStoredOnce(const std::multiset<std::string>& printed,
                        std::optional<std::pair<long, long>> cut = std::nullopt) {
    const std::vector<std::string> stored = Lines(server_.Query(kStoredEvents));
    const std::multiset<std::string> storedSet(stored.begin(), stored.end());
    EXPECT_EQ(stored.size(), std::set<std::string>(stored.begin(), stored.end()).size())
        << "an event stored twice";
    std::multiset<std::string> expected = printed;
    if (cut) {
      long inCut = 0;
      for (const std::string& key : storedSet) {
        const long n = EventNumber(key);
        if (n <= cut->first || n >= cut->second) continue;
        ++inCut;
        if (printed.count(key) == 0) expected.insert(key);
      }
      EXPECT_EQ(cut->second - cut->first - 1, inCut) << "a number missing between the watchers";
    }
    EXPECT_EQ(storedSet, expected);
    const ProcessResult read = RunQuillan({"events", "--db", server_.Uri(), "--json"});
    EXPECT_EQ(0, read.exitCode) << read.err;
    EXPECT_EQ(EventKeys(read.out), expected);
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
  for (auto& w : watchers) ASSERT_TRUE(w->WaitForLines(Stream::kOut, 2, kPatience)) << w->Err();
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
  EXPECT_EQ("1|" + std::to_string(inventory::kPostgresSchemaVersion) + "\n",
            server_.Query("SELECT count(*), max(version) FROM quillan_schema"));
  ExpectStoredOnce(printed);
  // The counts the four watchers' triggers kept are what the rows say.
  EXPECT_EQ(server_.Query("SELECT sensor, state, model, count(*) FROM quillan_devices "
                          "GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"),
            server_.Query("SELECT sensor, state, model, n FROM quillan_device_tally "
                          "WHERE n > 0 ORDER BY 1, 2, 3"));
  EXPECT_EQ(server_.Query("SELECT sensor, kind, count(*) FROM quillan_events GROUP BY 1, 2 "
                          "ORDER BY 1, 2"),
            server_.Query("SELECT sensor, kind, n FROM quillan_event_tally WHERE n > 0 "
                          "ORDER BY 1, 2"));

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

// Ends the flood, then the watcher, which sends what is left first: for as
// long as that takes this build on this machine, as long as the stored
// events keep growing; only a watcher that stalls is given up on.
ProcessResult EndFlood(ChildProcess& q, std::atomic<bool>& stop, std::thread& flood,
                       const PostgresServer& server) {
  stop = true;
  flood.join();
  q.Signal(SIGINT);
  std::string stored;
  while (!q.WaitFor(Stream::kErr, " recorded\n", seconds(20))) {
    const std::string now = server.Query("SELECT count(*) FROM quillan_events");
    if (now == stored) break;
    stored = now;
  }
  ProcessResult r = q.Wait(seconds(30));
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
  const ProcessResult r = EndFlood(*q, stop, flood, server_);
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
  const ProcessResult r = EndFlood(*second, stop, flood, server_);
  std::multiset<std::string> all = EventKeys(printed);
  for (const std::string& key : EventKeys(r.out)) all.insert(key);
  std::printf("[ figures  ] %zu events printed before the kill, %zu after\n",
              EventKeys(printed).size(), EventKeys(r.out).size());
  long lastBefore = 0, firstAfter = std::numeric_limits<long>::max();
  for (const std::string& key : EventKeys(printed)) lastBefore = std::max(lastBefore, EventNumber(key));
  for (const std::string& key : EventKeys(r.out)) firstAfter = std::min(firstAfter, EventNumber(key));
  ExpectStoredOnce(all, std::make_pair(lastBefore, firstAfter));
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
  // The next commit is cut; under the flood one follows within moments.
  const auto limit = std::chrono::steady_clock::now() + kPatience;
  while (server_.Running() && std::chrono::steady_clock::now() < limit)
    Read(*q, milliseconds(100));
  EXPECT_EQ(1, cutter.Cuts());
  if (!server_.Running()) server_.Start();
  Read(*q, seconds(2));
  const ProcessResult r = EndFlood(*q, stop, flood, server_);
  EXPECT_NE(r.err.find("the database is back"), std::string::npos) << r.err;
  ExpectStoredOnce(EventKeys(r.out));
}

// --spool-limit 1 (one MiB): with the server up, a flood loses nothing,
// since the spool's devices and journal do not count and nothing goes while
// the database takes what is sent; with the server down, what must go is
// counted, said, and recorded in the database as a gap.
TEST_F(WatchPostgres, TheSpoolLimitDropsOnlyWhatMustGoAndSaysSo) {
  const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  std::size_t printedInAll = 0;
  for (const bool up : {true, false}) {
    SCOPED_TRACE(up ? "server up" : "server down");
    auto q = Watch(segment, server_.Uri(), {"--spool-limit", "1"}, up ? "spool-up" : "spool-down");
    ASSERT_TRUE(WaitWatching(*q)) << q->Err();
    if (!up) server_.Stop();
    std::atomic<bool> stop{false};
    std::thread flood(Flood, segment.peerNamespace, segment.peer, std::ref(stop));
    Read(*q, seconds(up ? 4 : 8));
    const ProcessResult r = EndFlood(*q, stop, flood, server_);
    const std::size_t printed = Lines(r.out).size();
    std::printf("[ figures  ] %s: %zu events printed, %s stored\n", up ? "up" : "down", printed,
                up ? Lines(server_.Query("SELECT count(*) FROM quillan_events"))[0].c_str()
                   : "none yet");
    if (up) {
      EXPECT_EQ(r.err.find("the spool is full"), std::string::npos) << r.err;
      ExpectStoredOnce(EventKeys(r.out));
    } else {
      EXPECT_GT(printed, 3000u);  // more than a MiB of rows waited
      EXPECT_NE(r.err.find("the spool is full: dropped so far"), std::string::npos) << r.err;
      server_.Start();
      // The next watcher on the spool sends what was kept, and a gap row
      // that says how much went: every event printed is stored or counted.
      auto next = Watch(segment, server_.Uri(), {"--spool-limit", "1"}, "spool-down");
      ASSERT_TRUE(WaitWatching(*next)) << next->Err();
      next->Signal(SIGINT);
      const ProcessResult after = next->Wait(seconds(60));
      EXPECT_EQ(0, after.exitCode) << after.err;
      const std::vector<std::string> gap = Lines(server_.Query(
          "SELECT count(*), sum(events), sum(last_seen_updates) FROM quillan_spool_gaps"));
      ASSERT_EQ(1u, gap.size());
      const std::string events = gap[0].substr(2, gap[0].find('|', 2) - 2);
      EXPECT_EQ("1|", gap[0].substr(0, 2)) << gap[0];  // declared once
      EXPECT_GT(std::stoll(events), 0) << gap[0];
      const long long stored = std::stoll(server_.Query("SELECT count(*) FROM quillan_events"));
      EXPECT_EQ(static_cast<long long>(printedInAll + printed), stored + std::stoll(events));
    }
    printedInAll += printed;
  }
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
    ASSERT_TRUE(q->WaitForLines(Stream::kOut, 1, kPatience)) << q->Err();
    server_.Stop();  // the messages about an absent database, too
    peer.Send(Udp(DeviceMac(fromEnvironment ? 3 : 4), "10.3.0.2"));
    ASSERT_TRUE(q->WaitFor(Stream::kErr, "the database is away", kPatience)) << q->Err();
    server_.Start();
    ASSERT_TRUE(q->WaitFor(Stream::kErr, "the database is back", kPatience)) << q->Err();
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
    const ProcessResult watched = Watch(segment, text)->Wait(seconds(20));
    EXPECT_EQ(1, watched.exitCode) << watched.err;
    EXPECT_NE(watched.err.find("\"nosuch\" does not exist"), std::string::npos) << watched.err;
    said += watched.err;
    for (const std::string& connectionText : {text, std::string("postgresql://"),
                                              std::string("host="), std::string("dbname=")})
      EXPECT_EQ(said.find(connectionText), std::string::npos) << said;
  }
}

// A database that refuses the watcher for good (a wrong password, no such
// database, a role without rights, an inventory of a newer quillan) ends
// the watcher at start with status 1 and a message naming the refusal, as a
// file it cannot use does; it is not taken for a database that is away.
TEST_F(WatchPostgres, APermanentRefusalAtStartEndsTheWatcherWithStatus1) {
  const std::string where =
      "?host=" + server_.SocketDir() + "&port=" + std::to_string(server_.Port());
  const fs::path wrongPassFile = scratch_.path / "wrong-pgpass";
  std::ofstream(wrongPassFile) << "*:*:*:quillan:NotTheRightOne\n";
  fs::permissions(wrongPassFile, fs::perms::owner_read | fs::perms::owner_write);
  server_.AddRoleWithoutRights("bystander");
  struct Case {
    const char* name;
    std::string db;
    std::function<void()> arrange;
    std::string said;  // the refusal as named, then the server's words
    std::string serverSaid;
  };
  const std::vector<Case> cases = {
      {"wrong password", server_.Uri(),
       [&] { setenv("PGPASSFILE", wrongPassFile.c_str(), 1); },
       "the database refuses the login", "password authentication failed"},
      {"missing database", "postgresql://quillan@/nosuch" + where, [] {},
       "the database does not exist", "\"nosuch\" does not exist"},
      {"role without rights", "postgresql://bystander@/quillan" + where, [] {},
       "the database role lacks the rights quillan needs", "permission denied"},
      {"newer schema", server_.Uri(),
       [&] {
         server_.Query("CREATE TABLE IF NOT EXISTS quillan_schema (version integer NOT NULL);"
                       "DELETE FROM quillan_schema; INSERT INTO quillan_schema VALUES (99)");
       },
       "the database holds an inventory of a newer quillan", "newer version of quillan"},
  };
  const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("PGPASSFILE", server_.PassFile().c_str(), 1);
    c.arrange();
    auto q = Watch(segment, c.db);
    const ProcessResult r = q->Wait(seconds(20));
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_EQ(r.err.find("quillan: cannot read the inventory PostgreSQL database "), 0u) << r.err;
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.serverSaid), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("away"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("watching as"), std::string::npos) << r.err;
  }
}

// Overwrites the head of every page of a SQLite file from `firstPage`
// (counted from 1) on, as a failing disk or a stray writer would.
void DamagePages(const fs::path& file, int firstPage) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  unsigned char header[18] = {};
  f.read(reinterpret_cast<char*>(header), sizeof header);
  const std::size_t pageSize = header[16] << 8 | header[17];
  const std::size_t size = fs::file_size(file);
  const std::string junk(64, '\xA5');
  for (std::size_t at = (firstPage - 1) * (pageSize == 0 ? 4096 : pageSize); at < size;
       at += pageSize == 0 ? 4096 : pageSize) {
    f.seekp(static_cast<std::streamoff>(at));
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A damaged spool, at start (its first page or the others, damaged while
// the watcher was stopped) and while the watcher runs under a flood: the
// watcher ends with status 1, once naming the file and the way on, and a
// watcher started again after the file is moved aside as it says goes on.
TEST_F(WatchPostgres, ADamagedSpoolEndsTheWatcherWithStatus1AndSaysHowToGoOn) {
  const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  const auto expectEndedOnDamage = [&](const ProcessResult& r, const fs::path& spool) {
    const std::vector<std::string> lines = Lines(r.err);
    std::printf("[ said     ] %s\n", lines.empty() ? "" : lines.back().c_str());
    EXPECT_EQ(1, r.exitCode) << r.err;
    EXPECT_EQ(1u, Count(r.err, "move it aside (mv " + spool.string() + " " + spool.string() +
                                   ".damaged)"))
        << r.err;
    EXPECT_NE(r.err.find("sqlite3 " + spool.string() + ".damaged .recover"), std::string::npos)
        << r.err;
  };
  // A spool of a thousand devices, left by a watcher that ended cleanly.
  const fs::path made = scratch_.path / "spool-made";
  {
    auto q = Watch(segment, server_.Uri(), {}, "spool-made");
    ASSERT_TRUE(WaitWatching(*q)) << q->Err();
    std::atomic<bool> stop{false};
    std::thread flood(Flood, segment.peerNamespace, segment.peer, std::ref(stop));
    Read(*q, seconds(2));
    EndFlood(*q, stop, flood, server_);
  }
  struct AtStart {
    const char* name;
    int firstPage;
    const char* said;
  };
  for (const AtStart& c : {AtStart{"pages after the first", 2, "damaged"},
                           AtStart{"the first page", 1, "not an SQLite database"}}) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("spool-start-") + std::to_string(c.firstPage);
    const fs::path spool = scratch_.path / name;
    fs::copy_file(made, spool, fs::copy_options::overwrite_existing);
    DamagePages(spool, c.firstPage);
    const ProcessResult r = Watch(segment, server_.Uri(), {}, name)->Wait(seconds(20));
    expectEndedOnDamage(r, spool);
    EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("watching as"), std::string::npos) << r.err;
  }
  // While running: the pages are damaged again and again until a side of
  // the spool (the watcher's commits, the forwarder's reads) meets it.
  const fs::path spool = scratch_.path / "spool-running";
  auto q = Watch(segment, server_.Uri(), {}, "spool-running");
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  std::atomic<bool> stop{false};
  std::thread flood(Flood, segment.peerNamespace, segment.peer, std::ref(stop));
  Read(*q, seconds(1));
  const auto limit = std::chrono::steady_clock::now() + kPatience;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < limit) {
    DamagePages(spool, 2);
    ended = q->WaitFor(Stream::kErr, " recorded\n", milliseconds(200));
  }
  stop = true;
  flood.join();
  ASSERT_TRUE(ended) << "the watcher went on with a damaged spool: " << q->Err();
  const ProcessResult r = q->Wait(seconds(30));
  expectEndedOnDamage(r, spool);
  EXPECT_NE(r.err.find("changes seen were not stored"), std::string::npos) << r.err;
  // The way on, as said: the file aside, a new spool.
  fs::rename(spool, spool.string() + ".damaged");
  auto again = Watch(segment, server_.Uri(), {}, "spool-running");
  ASSERT_TRUE(WaitWatching(*again)) << again->Err();
  again->Signal(SIGINT);
  const ProcessResult next = again->Wait(seconds(30));
  EXPECT_EQ(0, next.exitCode) << next.err;
}

// Two watchers, in two namespaces with two spools, given one sensor name:
// the first holds it, also across its own restart; the second is refused
// at start naming the holder, and takes the name over, saying so, once the
// first has been silent for ten minutes; a clean stop lets the name go.
// Every event printed is stored.
TEST_F(WatchPostgres, ASensorNameBelongsToOneWatcherAtATime) {
  const LiveEnv& live = Live();
  const std::string prefix = std::getenv("QLV_PREFIX");
  ASSERT_EQ(0, RunProcess({"/usr/sbin/ip", "-n", live.manyNamespace, "link", "set",
                           prefix + "e0", "up"}).exitCode);
  const Segment first{"twin", "", live.busy, live.peerNamespace, live.busyPeer};
  const Segment second{"twin", live.manyNamespace, live.many[0], live.manyNamespace,
                       prefix + "e0"};
  std::multiset<std::string> printed;
  const auto watchAndSend = [&](const Segment& s, const std::string& spool, int device) {
    auto q = Watch(s, server_.Uri(), {}, spool);
    if (!WaitWatching(*q)) return q;
    PeerInjector(s.peerNamespace, s.peer).Send(Udp(DeviceMac(device), "10.5.0.1"));
    EXPECT_TRUE(q->WaitForLines(Stream::kOut, 1, seconds(10))) << q->Err();
    return q;
  };
  const auto stop = [&](ChildProcess& q) {
    q.Signal(SIGINT);
    const ProcessResult r = q.Wait();
    EXPECT_EQ(0, r.exitCode) << r.err;
    for (const std::string& key : EventKeys(r.out)) printed.insert(key);
    return r;
  };

  auto holder = watchAndSend(first, "spool-a", 1);
  ASSERT_NE(holder->Err().find("watching as twin"), std::string::npos) << holder->Err();
  const std::string id = server_.Query("SELECT holder FROM quillan_sensor_claims");
  ASSERT_EQ(17u, id.size()) << id;  // sixteen hex digits and the newline
  char host[256] = {};
  gethostname(host, sizeof host - 1);

  const ProcessResult refused = Watch(second, server_.Uri(), {}, "spool-b")->Wait(seconds(20));
  EXPECT_EQ(1, refused.exitCode) << refused.err;
  EXPECT_NE(refused.err.find("the sensor name twin is held by the watcher " +
                             id.substr(0, 16) + " on host " + host),
            std::string::npos) << refused.err;
  EXPECT_EQ(refused.err.find("watching as"), std::string::npos) << refused.err;

  // A holder that crashed leaves its claim: the same spool is the same
  // holder, and takes it back without a word.
  const std::string stored = "SELECT count(*) FROM quillan_events";
  const auto crash = [&](ChildProcess& q, const std::string& events) {
    ASSERT_TRUE(WaitUntil([&] { return server_.Query(stored) == events; }, kPatience));
    q.Signal(SIGKILL);
    for (const std::string& key : EventKeys(q.Wait().out)) printed.insert(key);
  };
  crash(*holder, "1\n");
  holder = watchAndSend(first, "spool-a", 2);
  EXPECT_EQ(holder->Err().find("taking over"), std::string::npos) << holder->Err();
  crash(*holder, "2\n");
  EXPECT_EQ(id, server_.Query("SELECT holder FROM quillan_sensor_claims"));

  server_.Query("UPDATE quillan_sensor_claims SET heard_at = now() - interval '11 minutes'");
  auto taker = watchAndSend(second, "spool-b", 3);
  EXPECT_NE(taker->Err().find("taking over the sensor name twin from the watcher " +
                              id.substr(0, 16)),
            std::string::npos) << taker->Err();
  EXPECT_EQ(1u, Lines(server_.Query("SELECT holder FROM quillan_sensor_claims WHERE holder <> '" +
                                    id.substr(0, 16) + "'")).size());
  // A clean stop lets the name go at once.
  const ProcessResult r = stop(*taker);
  EXPECT_EQ(r.err.find("refuses"), std::string::npos) << r.err;
  EXPECT_EQ("0\n", server_.Query("SELECT count(*) FROM quillan_sensor_claims"));
  EXPECT_EQ(printed.size(), 3u);
  ExpectStoredOnce(printed);
}

// A watcher that crashed with its spool damaged leaves its claim; the spool
// moved aside as the watcher says, the next watcher of that spool path has a
// new spool, yet the claim is its own: it goes on at once. A claim of
// another watcher is still refused.
TEST_F(WatchPostgres, TheClaimOfASpoolSetAsideIsTheWatchersOwn) {
  const Segment segment{"own", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  const fs::path spool = scratch_.path / "spool-own";
  auto q = Watch(segment, server_.Uri(), {}, "spool-own");
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  const std::string before = server_.Query("SELECT holder FROM quillan_sensor_claims");
  ASSERT_EQ(17u, before.size()) << before;
  q->Signal(SIGKILL);
  q->Wait();
  DamagePages(spool, 2);
  fs::rename(spool, spool.string() + ".damaged");

  auto again = Watch(segment, server_.Uri(), {}, "spool-own");
  ASSERT_TRUE(WaitWatching(*again)) << again->Err();
  EXPECT_EQ(again->Err().find("taking over"), std::string::npos) << again->Err();
  const std::string after = server_.Query("SELECT holder FROM quillan_sensor_claims");
  EXPECT_EQ(before, after);
  again->Signal(SIGKILL);
  again->Wait();

  // Another watcher's claim: a spool set aside of another id does not pass it.
  server_.Query("UPDATE quillan_sensor_claims SET holder = 'fedcba9876543210'");
  fs::remove(spool);
  const ProcessResult refused = Watch(segment, server_.Uri(), {}, "spool-own")->Wait(seconds(20));
  EXPECT_EQ(1, refused.exitCode) << refused.err;
  EXPECT_NE(refused.err.find("held by the watcher fedcba9876543210"), std::string::npos)
      << refused.err;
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
  // Present from its first frame until the sensor said it was gone.
  EXPECT_NE(std::string::npos, history.out.find("s1\tonline\t-\t" + Field(printed[0], "time") +
                                                "\t" + Field(printed[1], "time") + "\n"))
      << history.out;
}

// A watcher's heartbeat reaches the database through its spool. When the
// database refuses the watcher while it runs (its password no longer
// works), the heartbeat kept in the spool says so, `quillan sensors` reads
// it there, and the watcher ends with status 1 and a last line naming the
// refusal: what it saw waits in the spool, not in the database.
TEST_F(WatchPostgres, HeartbeatsGoThroughTheSpoolAndARefusalEndsWithStatus1) {
  struct ShortHeartbeats {
    ShortHeartbeats() { setenv("QUILLAN_HEARTBEAT_SECONDS", "1", 1); }
    ~ShortHeartbeats() { unsetenv("QUILLAN_HEARTBEAT_SECONDS"); }
  } shortBeats;
  const fs::path passFile = scratch_.path / "watcher-pgpass";
  fs::copy_file(server_.PassFile(), passFile);
  setenv("PGPASSFILE", passFile.c_str(), 1);
  const Segment segment{"s1", "", Live().busy, Live().peerNamespace, Live().busyPeer};
  const std::string spool = scratch_ / "spool-s1";
  const auto sensorWhen = [](const std::string& db, const std::string& state) {
    std::string line;
    for (const auto until = std::chrono::steady_clock::now() + kPatience;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(milliseconds(200))) {
      line = RunQuillan({"sensors", "--db", db, "--sensor", "s1", "--json"}).out;
      if (Field(line, "state") == state) break;
    }
    return line;
  };
  auto q = Watch(segment, server_.Uri());
  ASSERT_TRUE(WaitWatching(*q)) << q->Err();
  PeerInjector(segment.peerNamespace, segment.peer).Send(Udp(DeviceMac(5), "10.4.0.5"));
  ASSERT_TRUE(q->WaitForLines(Stream::kOut, 1, seconds(10))) << q->Err();
  std::string line = sensorWhen(server_.Uri(), "listening");
  EXPECT_EQ("listening", Field(line, "state")) << line;
  EXPECT_EQ(segment.adapter, Field(line, "listening")) << line;
  EXPECT_NE("", Field(line, "spool_backlog")) << line;  // a number: it has a spool
  EXPECT_EQ("", Field(line, "database_refusal")) << line;

  std::ofstream(passFile) << "*:*:*:quillan:NotTheRightOne\n";
  server_.Query("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity "
                "WHERE usename = 'quillan' AND pid <> pg_backend_pid()");
  ASSERT_TRUE(q->WaitFor(Stream::kErr, "the database refuses this watcher: the database "
                                       "refuses the login", kPatience)) << q->Err();
  line = sensorWhen(spool, "database-refused");
  EXPECT_EQ("database-refused", Field(line, "state")) << line;
  EXPECT_NE(line.find("password authentication failed"), std::string::npos) << line;
  EXPECT_NE("", Field(line, "database_away_since")) << line;

  q->Signal(SIGTERM);
  const ProcessResult r = q->Wait(kPatience);
  EXPECT_EQ(1, r.exitCode) << r.err;
  ASSERT_FALSE(Lines(r.err).empty());
  EXPECT_EQ(0u, Lines(r.err).back().find("quillan: stopped while the database refused this "
                                          "watcher: the database refuses the login"))
      << r.err;
  line = RunQuillan({"sensors", "--db", spool, "--json"}).out;
  EXPECT_EQ("stopped", Field(line, "state")) << line;
  EXPECT_NE(line.find("password authentication failed"), std::string::npos) << line;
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
  for (const char* forged : {"\\tcol\t", "\tx\\nforged\\x1b[2J\tonline\t0\t-\t-\n"})
    EXPECT_NE(r.out.find(forged), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quillan::test
