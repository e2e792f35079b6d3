// The PostgreSQL store, its spool and its forwarder against a real server
// that each test starts for itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "commit_reply_cutter.h"
#include "forwarder.h"
#include "inventory_writer.h"
#include "postgres_connection.h"
#include "postgres_store.h"
#include "reader_cases.h"
#include "scratch_dir.h"
#include "postgres_schema.h"
#include "postgres_server.h"
#include "spool.h"
#include "spool_counts.h"
#include "spooled_store.h"
#include "wait_until.h"

namespace quillan::inventory {
namespace {

// The sensor name a forwarder holds: it sends nothing before it has one.
const SensorClaim kClaim{"s", "0123456789abcdef", "test-host"};


using quillan::test::PostgresServer;

// A sensor's numbered events, one device per event.
InventoryChange Events(const std::string& sensor, std::int64_t from, std::int64_t count) {
  InventoryChange change;
  for (std::int64_t n = from; n < from + count; ++n) {
    const std::string mac = "02:5C:B1:00:" + std::to_string(10 + n / 90 % 90) + ":" +
                            std::to_string(10 + n % 90);
    const std::string ip = "10.0." + std::to_string(n / 250 % 250) + "." + std::to_string(n % 250);
    change.events.push_back(EventRow{n, sensor, EventKind::kNew, 1700000000000 + n, mac, "M-1",
                                     ip, "", "eth0", ""});
    change.devices.push_back(DeviceRow{sensor, mac, "M-1", ip, "eth0", 1700000000000 + n,
                                       1700000000000 + n});
  }
  return change;
}

class PostgresStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PGPASSFILE", server_.PassFile().c_str(), 1);
    std::filesystem::create_directories(tmp_);
  }
  void TearDown() override { std::filesystem::remove_all(tmp_); }
  std::unique_ptr<PostgresStore> Open(StoreAccess access = StoreAccess::kWriter) {
    std::string error;
    auto store = OpenPostgresStore(server_.Uri(), access, error);
    EXPECT_NE(store, nullptr) << error;
    return store;
  }
  std::string Count(const std::string& sql) { return server_.Query(sql); }

  PostgresServer server_;
  // The spools of this test alone: nothing left by another run is reused.
  std::string tmp_ = ::testing::TempDir() + "quillan-store-" + std::to_string(getpid()) + "-" +
                     ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

// A password is refused wherever libpq would take it from, a dbname that is
// itself a connection text with it; the label names the database by name,
// host and port alone.
TEST(ConnectionText, PasswordsAreRefusedWithoutBeingRepeated) {
  struct Case {
    const char* text;
    bool postgres;
    const char* refusal;  // null: accepted
    const char* label;
  } cases[] = {
      {"postgresql://watcher@db.example/inventory?sslmode=verify-full", true, nullptr,
       "PostgreSQL database inventory on db.example"},
      {"postgres://watcher:S3cretPw@db.example/inventory", true, "holds a password", ""},
      {"postgresql://db.example/inventory?password=S3cretPw", true, "holds a password", ""},
      {"host=db.example dbname=inventory password=S3cretPw", true, "holds a password", ""},
      {"host=db.example dbname=inventory sslmode=verify-full", true, nullptr,
       "PostgreSQL database inventory on db.example"},
      {"host=/run/pg port=5433 user=watcher dbname=inventory", true, nullptr,
       "PostgreSQL database inventory on /run/pg port 5433"},
      {"service=quillan", true, nullptr, "PostgreSQL database (libpq's default)"},
      {"dbname=postgresql://quillan:S3cretPw@db.example/inventory", true, "holds a password",
       ""},
      {"host=db.example dbname='host=db.example password=S3cretPw'", true, "holds a password",
       ""},
      {"dbname='dbname=\\'user=x password=S3cretPw\\''", true, "holds a password", ""},
      {"postgresql:///postgresql%3A%2F%2Fq%3AS3cretPw%40h%2Fd?host=/run/pg", true,
       "holds a password", ""},
      {"dbname='postgresql://q@h/d?bogus=S3cretPw'", true, "itself a connection text", ""},
      {"host=db.example dbname='host=elsewhere dbname=inventory'", true,
       "itself a connection text", ""},
      {"/var/lib/quillan/inventory.db", false, nullptr, ""},
      {"./odd=name.db", false, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsPostgresLocation(c.text), c.postgres);
    if (!c.postgres) continue;
    std::string error;
    EXPECT_EQ(CheckConnectionText(c.text, error), c.refusal == nullptr) << error;
    if (c.refusal != nullptr) EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_EQ(error.find("S3cretPw"), std::string::npos) << error;
    if (c.refusal == nullptr) EXPECT_EQ(ConnectionLabel(c.text), c.label);
    EXPECT_EQ(ConnectionLabel(c.text).find("S3cretPw"), std::string::npos);
    EXPECT_EQ(ConnectionLabel(c.text).find('='), std::string::npos);
  }
}

TEST_F(PostgresStoreTest, WrongPasswordErrorNamesTheCauseNotThePassword) {
  const std::string wrong = tmp_ + "/wrong-pgpass";
  FILE* f = std::fopen(wrong.c_str(), "w");
  std::fprintf(f, "*:*:*:quillan:Not%sTheOne\n", "Quite");
  std::fclose(f);
  chmod(wrong.c_str(), 0600);
  setenv("PGPASSFILE", wrong.c_str(), 1);
  std::string error;
  EXPECT_EQ(OpenPostgresStore(server_.Uri(), StoreAccess::kReader, error), nullptr);
  EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
  EXPECT_EQ(error.find("NotQuiteTheOne"), std::string::npos);
  EXPECT_EQ(error.find(server_.Password()), std::string::npos);
}

TEST_F(PostgresStoreTest, WritersStartingAtOnceMakeOneSchemaAndReadersCreateNone) {
  std::string error;
  EXPECT_EQ(OpenPostgresStore(server_.Uri(), StoreAccess::kReader, error), nullptr);
  EXPECT_NE(error.find("no quillan inventory"), std::string::npos) << error;

  std::vector<std::thread> writers;
  std::atomic<int> opened{0};
  for (int n = 0; n < 4; ++n)
    writers.emplace_back([&] {
      std::string e;
      if (OpenPostgresStore(server_.Uri(), StoreAccess::kWriter, e)) ++opened;
    });
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(opened, 4);
  EXPECT_EQ(Count("SELECT count(*), max(version) FROM quillan_schema"),
            "1|" + std::to_string(kPostgresSchemaVersion) + "\n");
  EXPECT_NE(Open(StoreAccess::kReader), nullptr);

  server_.Query("UPDATE quillan_schema SET version = 99");
  EXPECT_EQ(OpenPostgresStore(server_.Uri(), StoreAccess::kWriter, error), nullptr);
  EXPECT_NE(error.find("newer version"), std::string::npos) << error;
}

TEST_F(PostgresStoreTest, ABatchSentTwiceIsStoredOnceAndReadBackPerSensor) {
  auto store = Open();
  std::string error;
  InventoryChange change = Events("north", 1, 3);
  change.touches.push_back({"north", change.devices[0].mac, 1800000000000});
  ASSERT_TRUE(store->Commit(change, error)) << error;
  ASSERT_TRUE(store->Commit(change, error)) << error;
  ASSERT_TRUE(store->Commit(Events("south", 1, 1), error)) << error;
  EXPECT_EQ(Count("SELECT count(*) FROM quillan_events"), "4\n");

  std::vector<std::string> lines;
  ASSERT_TRUE(store->VisitDevices({}, [&](const DeviceRow& d) {
    lines.push_back(d.mac + " " + d.sensor + " " + std::to_string(d.lastSeen));
    return true;
  }, error)) << error;
  const std::string first = change.devices[0].mac;
  EXPECT_EQ(lines, (std::vector<std::string>{first + " north 1800000000000",
                                            first + " south 1700000000001",
                                            change.devices[1].mac + " north 1700000000002",
                                            change.devices[2].mac + " north 1700000000003"}));
  int events = 0;
  ASSERT_TRUE(store->VisitEvents({"south", 0}, [&](const EventRow& e) {
    EXPECT_EQ(e.sensor, "south");
    EXPECT_EQ(e.kind, EventKind::kNew);
    return ++events > 0;
  }, error));
  EXPECT_EQ(events, 1);
  SensorState state;
  ASSERT_TRUE(store->LoadSensor("north", state, error)) << error;
  EXPECT_EQ(state.lastSequence, 3);
  EXPECT_EQ(state.devices.size(), 3u);
}

// A gap is a declared row like the others: each recorded one is a row of
// its own, with the watcher's time.
TEST_F(PostgresStoreTest, SpoolGapsAreRowsOfTheirOwn) {
  auto store = Open();
  std::string error;
  ASSERT_TRUE(store->RecordGap("north", 5, 7, 2, error)) << error;
  ASSERT_TRUE(store->RecordGap("north", 5, 7, 2, error)) << error;
  ASSERT_TRUE(store->RecordGap("south", 1, 0, 0, error)) << error;
  EXPECT_EQ(Count("SELECT sensor, events, last_seen_updates, device_changes,"
                  " abs(extract(epoch FROM now() - noted_at)) < 600 FROM quillan_spool_gaps"
                  " ORDER BY sensor"),
            "north|5|7|2|t\nnorth|5|7|2|t\nsouth|1|0|0|t\n");
}

TEST(Spool, AFullSpoolDropsLastSeenUpdatesBeforeEventsAndCountsThem) {
  const quillan::test::ScratchDir dir("full-spool");
  const std::string path = dir / "spool.db";
  std::string error;
  auto spool = Spool::Open(path, 256 * 1024, error);
  ASSERT_NE(spool, nullptr) << error;
  EXPECT_EQ(Spool::Open(path, 256 * 1024, error), nullptr);
  EXPECT_NE(error.find("another watcher holds this spool"), std::string::npos) << error;

  ASSERT_TRUE(spool->writer->Append(Events("s", 1, 200), error)) << error;
  for (int round = 0; round < 40 && spool->writer->Losses().touches == 0; ++round) {
    InventoryChange touches;
    for (int n = 0; n < 500; ++n)
      touches.touches.push_back({"s", "02:5C:B1:AA:" + std::to_string(round) + ":" +
                                          std::to_string(n), 1700000000000 + n});
    ASSERT_TRUE(spool->writer->Append(touches, error)) << error;
  }
  EXPECT_GT(spool->writer->Losses().touches, 0);
  EXPECT_EQ(spool->writer->Losses().events, 0);
  SpoolBatch batch;
  ASSERT_TRUE(spool->reader->ReadBatch(400, batch, error)) << error;
  ASSERT_EQ(batch.change.events.size(), 200u);  // every event kept, in order
  EXPECT_EQ(batch.change.events.front().sequence, 1);
  EXPECT_EQ(batch.change.events.back().sequence, 200);

  // Events go only when nothing else is left to drop.
  ASSERT_TRUE(spool->writer->Append(Events("s", 201, 3000), error)) << error;
  EXPECT_GT(spool->writer->Losses().events, 0);
  spool.reset();
  spool = Spool::Open(path, 256 * 1024, error);
  EXPECT_GT(spool->writer->Losses().events, 0);  // the count outlives the watcher
}

// The limit counts what waits to be sent: a spool whose devices alone pass
// it drops nothing, and a limit below the spool's own needs is refused.
TEST(Spool, TheLimitCountsOnlyWhatWaitsAndRefusesOneTooSmall) {
  const quillan::test::ScratchDir dir("devices-spool");
  const std::string path = dir / "spool.db";
  std::string error;
  EXPECT_EQ(Spool::Open(path, kSpoolFixedBytes - 1, error), nullptr);
  EXPECT_NE(error.find("below what the spool needs for itself"), std::string::npos) << error;

  auto spool = Spool::Open(path, kSpoolFixedBytes, error);
  ASSERT_NE(spool, nullptr) << error;
  SensorState known;
  for (int n = 0; n < 20000; ++n)
    known.devices.push_back({"s", "02:5C:B1:" + std::to_string(n), "", "10.0.0.1", "eth0",
                             1700000000000, 1700000000000});
  ASSERT_TRUE(spool->writer->Adopt("s", known, error)) << error;  // megabytes of devices
  ASSERT_TRUE(spool->writer->Append(Events("s", 1, 100), error)) << error;
  EXPECT_EQ(spool->writer->Losses(), SpoolLosses{});
  EXPECT_EQ(SpoolPending(*spool), 200);  // each event with its device row
}

// While the database takes what is sent, nothing is dropped, however far
// a burst passes the limit.
TEST(Spool, NothingIsDroppedWhileTheDatabaseAccepts) {
  const quillan::test::ScratchDir dir("accepting-spool");
  const std::string path = dir / "spool.db";
  std::string error;
  auto spool = Spool::Open(path, kSpoolFixedBytes, error);
  ASSERT_NE(spool, nullptr) << error;
  spool->reader->SetAccepting(true);
  ASSERT_TRUE(spool->writer->Append(Events("s", 1, 5000), error)) << error;
  EXPECT_EQ(spool->writer->Losses(), SpoolLosses{});
  EXPECT_EQ(SpoolPending(*spool), 10000);  // each event with its device row
  spool->reader->SetAccepting(false);
  ASSERT_TRUE(spool->writer->Append(Events("s", 5001, 1), error)) << error;
  EXPECT_GT(spool->writer->Losses().events, 0);
}

// The watcher's side appending while the forwarder's reads, removes and
// notes what it told the database, and a third connection looks on: every
// write waits its turn, so no "database is locked" reaches either side, and
// every event arrives once, in order.
TEST(Spool, BothSidesRacingOnOneSpoolMeetNoBusyErrorAndLoseNothing) {
  const quillan::test::ScratchDir dir("racing-spool");
  std::string error;
  auto spool = Spool::Open(dir / "spool.db", kDefaultSpoolLimit, error);
  ASSERT_NE(spool, nullptr) << error;
  constexpr std::int64_t kAppends = 400, kPerAppend = 5, kEvents = kAppends * kPerAppend;
  std::string writerError, readerError;
  std::atomic<bool> writerDone{false};
  std::thread watcher([&] {
    for (std::int64_t n = 0; n < kAppends && writerError.empty(); ++n) {
      InventoryChange change = Events("s", 1 + n * kPerAppend, kPerAppend);
      HeartbeatRow beat;
      beat.sensor = "s";
      beat.time = 1700000000000 + n;
      change.heartbeats.push_back(beat);
      spool->writer->Append(change, writerError);
    }
    writerDone = true;
  });
  std::vector<std::int64_t> arrived;
  std::thread forwarder([&] {
    SpoolLosses told;
    for (int round = 0; readerError.empty(); ++round) {
      SpoolBatch batch;
      if (!spool->reader->ReadBatch(97, batch, readerError)) break;
      for (const EventRow& e : batch.change.events) arrived.push_back(e.sequence);
      if (batch.rows == 0) {
        if (writerDone && arrived.size() >= static_cast<std::size_t>(kEvents)) break;
        std::this_thread::yield();
        continue;
      }
      if (!spool->reader->Remove(batch.lastId, readerError)) break;
      std::vector<HeartbeatRow> beats;
      if (round % 7 == 0 && !spool->reader->Heartbeats(beats, readerError)) break;
      told.touches = round;  // a write of the forwarder's own beside the watcher's
      if (round % 5 == 0 && !spool->reader->MarkRecorded(told, readerError)) break;
    }
  });
  // Looks on through its own connection while both work (SpoolPending
  // fails the test on any error it meets).
  while (!writerDone) SpoolPending(*spool);
  watcher.join();
  forwarder.join();
  EXPECT_EQ(writerError, "");
  EXPECT_EQ(readerError, "");
  ASSERT_EQ(arrived.size(), static_cast<std::size_t>(kEvents));
  for (std::int64_t n = 0; n < kEvents; ++n) ASSERT_EQ(arrived[n], n + 1) << "at " << n;
  EXPECT_EQ(SpoolPending(*spool), 0);
}

TEST(Spool, RefusesAFileThatIsNoSpool) {
  const quillan::test::ScratchDir dir("not-a-spool");
  const std::string path = dir / "spool.db";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs("just some text, long enough to be no database header at all......", f);
  std::fclose(f);
  std::string error;
  EXPECT_EQ(Spool::Open(path, kDefaultSpoolLimit, error), nullptr);
  EXPECT_NE(error.find("not a quillan spool"), std::string::npos) << error;
}

// Says what the forwarder says, for the test to read.
struct Said {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(line);
    };
  }
  int Count(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    int n = 0;
    for (const std::string& l : lines) n += l.find(part) != std::string::npos;
    return n;
  }
};

using quillan::test::WaitUntil;

// A spool damaged under a running watcher where only the sending thread
// reads it (nothing new is seen): the forwarder stops there without
// repeating an error, the watcher's writer ends on the store's fault with
// the message naming the file and the way on, and nothing more is written.
TEST_F(PostgresStoreTest, ASpoolDamagedUnderTheForwarderEndsTheWriterOnce) {
  const std::string path = tmp_ + "/damaged-spool.db";
  Said said;
  std::string error;
  SpoolSettings settings;
  settings.path = path;
  settings.say = said.Sink();
  auto store = OpenSpooledStore(server_.Uri(), settings, error);
  ASSERT_NE(store, nullptr) << error;
  SensorState state;
  ASSERT_TRUE(store->LoadSensor("s", state, error)) << error;
  ASSERT_TRUE(store->Commit(Events("s", 1, 2000), error)) << error;
  ASSERT_TRUE(WaitUntil([&] { return Count("SELECT count(*) FROM quillan_events") == "2000\n"; },
                        std::chrono::seconds(60)));
  // Everything into the file itself, then the head of every page but the
  // first overwritten, as a failing disk would. The log is emptied only
  // once no reader is in it (the forwarder reads every second): a
  // checkpoint that met one would leave the pages there, where the
  // connections read them undamaged, and nothing would ever meet the damage.
  sqlite3* other = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &other));
  sqlite3_busy_timeout(other, 30000);
  int logFrames = -1;
  // The file is read first: until then the connection does not know it is
  // in WAL mode, and there would be no log to checkpoint.
  ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr,
                                    nullptr));
  const int checkpoint = sqlite3_wal_checkpoint_v2(other, nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                                   &logFrames, nullptr);
  const std::string why = sqlite3_errmsg(other);
  sqlite3_close(other);
  ASSERT_EQ(SQLITE_OK, checkpoint) << why;
  ASSERT_EQ(0, logFrames);
  ASSERT_EQ(0u, std::filesystem::file_size(path + "-wal"));
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    const std::string junk(64, '\xA5');
    for (std::uintmax_t at = 4096; at < std::filesystem::file_size(path); at += 4096) {
      f.seekp(static_cast<std::streamoff>(at));
      f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
  }
  InventoryWriter writer(*store, [](const std::vector<EventRow>&) {});
  ASSERT_TRUE(WaitUntil([&] { return writer.Failed(); }, std::chrono::seconds(60)));
  InventoryChange more = Events("s", 5000, 1);
  writer.Hand(more);
  ASSERT_FALSE(writer.Finish(error));
  // Once the store has finished, its forwarder has ended: all it would
  // ever say is said.
  store->Finish();
  EXPECT_EQ(0, said.Count(path)) << "the forwarder repeats what the watcher says";
  EXPECT_EQ(0u, error.find(path + ": ")) << error;
  EXPECT_NE(std::string::npos, error.find("move it aside (mv " + path + " " + path + ".damaged)"))
      << error;
  EXPECT_EQ(2u, writer.Unstored());  // its event and its device row
  EXPECT_FALSE(store->Commit(Events("s", 6000, 1), error));
  EXPECT_NE(std::string::npos, error.find("move it aside")) << error;
}

// A running watcher refused for good (here a role without rights) hears it
// named as what it is, never as a database away, said again only once the
// repeat time has passed, while the spool keeps every row.
TEST_F(PostgresStoreTest, ARefusalWhileRunningIsNamedAndRepeatedOnlyWhenDue) {
  server_.AddRoleWithoutRights("bystander");
  const std::string bystander = "postgresql://bystander@/quillan?host=" + server_.SocketDir() +
                                "&port=" + std::to_string(server_.Port());
  struct Case {
    const char* name;
    std::chrono::milliseconds repeat;
    bool saidAgain;
  };
  for (const Case& c : {Case{"hourly", std::chrono::hours(1), false},
                        Case{"every 100 ms", std::chrono::milliseconds(100), true}}) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::string path = tmp_ + "/refused-" + std::to_string(c.saidAgain) + ".db";
    auto spool = Spool::Open(path, kDefaultSpoolLimit, error);
    ASSERT_NE(spool, nullptr) << error;
    ASSERT_TRUE(spool->writer->Append(Events("s", 1, 10), error)) << error;
    Said said;
    {
      ForwarderSettings settings{bystander, 100, std::chrono::milliseconds(50), said.Sink()};
      settings.refusedRetry = std::chrono::milliseconds(50);
      settings.refusalRepeat = c.repeat;
      Forwarder forwarder(*spool->reader, settings);
      forwarder.Claim(kClaim);
      ASSERT_TRUE(WaitUntil([&] { return said.Count("refuses this watcher") > 0; },
                            std::chrono::seconds(20)));
      std::this_thread::sleep_for(std::chrono::seconds(1));  // some twenty retries
    }
    EXPECT_EQ(said.Count("the database role lacks the rights quillan needs"),
              said.Count("refuses this watcher"));
    if (c.saidAgain)
      EXPECT_GT(said.Count("refuses this watcher"), 1);
    else
      EXPECT_EQ(said.Count("refuses this watcher"), 1);
    EXPECT_EQ(said.Count("away"), 0);
    EXPECT_EQ(SpoolPending(*spool), 20);  // each event with its device row
  }
}

TEST_F(PostgresStoreTest, TheForwarderSaysAwayOnceAndBackOnceAndLosesNothing) {
  std::string error;
  auto spool = Spool::Open(tmp_ + "/away-spool.db", kDefaultSpoolLimit, error);
  ASSERT_NE(spool, nullptr) << error;
  Said said;
  Forwarder forwarder(*spool->reader, {server_.Uri(), 100, std::chrono::milliseconds(200), said.Sink()});
  forwarder.Claim(kClaim);
  for (int n = 0; n < 10; ++n) ASSERT_TRUE(spool->writer->Append(Events("s", 1 + n * 50, 50), error));
  forwarder.Wake();
  ASSERT_TRUE(WaitUntil([&] { return SpoolPending(*spool) == 0; }, std::chrono::seconds(20)));

  server_.Stop();
  for (int n = 10; n < 30; ++n) {
    ASSERT_TRUE(spool->writer->Append(Events("s", 1 + n * 50, 50), error));
    forwarder.Wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  server_.Start();
  ASSERT_TRUE(WaitUntil([&] { return SpoolPending(*spool) == 0; }, std::chrono::seconds(60)))
      << testing::PrintToString(said.lines);
  EXPECT_EQ(Count("SELECT count(*), count(DISTINCT sequence), max(sequence) FROM quillan_events"),
            "1500|1500|1500\n");
  EXPECT_EQ(said.Count("the database is away"), 1);
  EXPECT_EQ(said.Count("the database is back"), 1);
  EXPECT_EQ(said.lines.size(), 2u) << testing::PrintToString(said.lines);
}

TEST_F(PostgresStoreTest, AReplyLostAfterCommitCausesNoDuplicate) {
  quillan::test::CommitReplyCutter cutter(server_.SocketDir(), server_.Port(),
                                          [&] { server_.Stop(); });
  const std::string viaCutter = "postgresql://quillan@/quillan?host=" + cutter.SocketDir() +
                                "&port=" + std::to_string(server_.Port());
  std::string error;
  ASSERT_NE(Open(), nullptr);  // the schema, made before the cut is armed
  auto spool = Spool::Open(tmp_ + "/cut-spool.db", kDefaultSpoolLimit, error);
  ASSERT_NE(spool, nullptr) << error;
  Said said;
  ASSERT_TRUE(spool->writer->Append(Events("s", 1, 300), error));
  cutter.Arm();
  {
    Forwarder forwarder(*spool->reader, {viaCutter, 100, std::chrono::milliseconds(200), said.Sink()});
    forwarder.Claim(kClaim);
    forwarder.Wake();
    ASSERT_TRUE(WaitUntil([&] { return cutter.Cuts() == 1 && !server_.Running(); },
                          std::chrono::seconds(20)));
    // The server said COMMIT, so the first batch is in the database; the
    // forwarder never heard it, so the batch is still in the spool.
    EXPECT_EQ(SpoolPending(*spool), 600);  // 300 events, 300 device rows
    server_.Start();
    ASSERT_TRUE(WaitUntil([&] { return SpoolPending(*spool) == 0; }, std::chrono::seconds(20)));
  }
  EXPECT_EQ(Count("SELECT count(*), count(DISTINCT sequence) FROM quillan_events"), "300|300\n");
  EXPECT_EQ(said.Count("the database is away"), 1);
}

}  // namespace
}  // namespace quillan::inventory

namespace quillan::inventory {
namespace {

std::vector<std::string> StoredEvents(PostgresStore& store) {
  std::vector<std::string> rows;
  std::string error;
  EXPECT_TRUE(store.VisitEvents({}, [&](const EventRow& e) {
    rows.push_back(e.sensor + "#" + std::to_string(e.sequence) + " " + EventKindName(e.kind) +
                   " " + e.mac + " " + e.ip + " " + e.oldIp + " " + e.adapter + " " +
                   e.oldAdapter + " " + std::to_string(e.time));
    return true;
  }, error)) << error;
  return rows;
}

// A pg_dump of the last version's inventory (made by its watcher): read as
// it is, then migrated by a writer keeping every device, event, time and
// number.
TEST_F(PostgresStoreTest, TheLastVersionsDatabaseIsReadAsItIsAndMigratedKeepingEverything) {
  const quillan::test::ProcessResult load = quillan::test::RunProcess(
      {"/usr/bin/env", "PGPASSFILE=" + server_.PassFile(), "/usr/bin/psql", "-X", "-q",
       "-v", "ON_ERROR_STOP=1", "-d", server_.Uri(), "-f",
       std::string(QUILLAN_FIXTURES) + "/postgres-v1.sql"});
  ASSERT_EQ(load.exitCode, 0) << load.err;
  const std::string devices = Count(
      "SELECT sensor, mac, ip, adapter, first_seen, last_seen FROM quillan_devices ORDER BY mac");
  std::vector<std::string> events;
  {
    auto reader = Open(StoreAccess::kReader);
    ASSERT_NE(reader, nullptr);
    events = StoredEvents(*reader);
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(Count("SELECT max(version) FROM quillan_schema"), "1\n");
    std::string error;
    int addresses = 0;
    EXPECT_TRUE(reader->VisitIpv6Addresses("", [&](const Ipv6AddressRow&) {
      return ++addresses > 0;
    }, error)) << error;
    EXPECT_EQ(0, addresses);
    // Before the arrival numbers, every event reads as 0, in any order.
    EventListQuery received;
    received.byArrival = true;
    EXPECT_TRUE(reader->ListEvents(received, [&](const EventRow& e) {
      return ++addresses > 0 && e.arrival == 0;
    }, error)) << error;
    EXPECT_EQ(9, addresses);
  }
  auto writer = Open(StoreAccess::kWriter);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(Count("SELECT max(version) FROM quillan_schema"),
            std::to_string(kPostgresSchemaVersion) + "\n");
  EXPECT_EQ(StoredEvents(*writer), events);
  EXPECT_EQ(Count("SELECT sensor, mac, ip, adapter, first_seen, last_seen FROM quillan_devices "
                  "ORDER BY mac"), devices);
  EXPECT_EQ(Count("SELECT count(*) FROM quillan_devices WHERE state = 'online'"), "3\n");
  SensorState state;
  std::string error;
  ASSERT_TRUE(writer->LoadSensor("fixture", state, error)) << error;
  EXPECT_EQ(state.lastSequence, 9);
  test::ExpectCountsMatchRows(*writer);
  // The counts go on with the migrated triggers.
  ASSERT_TRUE(writer->Commit(test::SmallFleet(), error)) << error;
  ASSERT_TRUE(writer->Commit(test::SmallFleetChanges(), error)) << error;
  test::ExpectCountsMatchRows(*writer);
  // The events held took arrival numbers 1 to 9; later ones come after them.
  EXPECT_EQ(Count("SELECT count(DISTINCT arrival), min(arrival), max(arrival) FROM quillan_events "
                  "WHERE sensor = 'fixture'"), "9|1|9\n");
  EXPECT_EQ(Count("SELECT count(*), min(arrival) > 9 FROM quillan_events WHERE sensor <> 'fixture'"),
            "6|t\n");
  // The old rows have no VLAN; a new row keeps its own, and readers filter by it.
  EXPECT_EQ(Count("SELECT count(*) FROM quillan_devices WHERE sensor = 'fixture' AND vlan = 0"),
            "3\n");
  EXPECT_EQ(Count("SELECT count(*) FROM quillan_events WHERE sensor = 'fixture' AND vlan = 0"),
            "9\n");
  InventoryChange tagged;
  DeviceRow device{"trunk", "02:5C:B1:00:00:40", "M", "10.0.40.7", "eth1", 100, 100};
  device.vlan = 40;
  EventRow event{1, "trunk", EventKind::kNew, 100, device.mac, "M", device.ip, "", "eth1", ""};
  event.vlan = 40;
  tagged.devices = {device};
  tagged.events = {event};
  ASSERT_TRUE(writer->Commit(tagged, error)) << error;
  DeviceListQuery in40;
  in40.filter.vlan = 40;
  std::vector<std::string> found;
  ASSERT_TRUE(writer->ListDevices(in40, [&](const DeviceRow& d) {
    found.push_back(d.mac + "/" + std::to_string(d.vlan));
    return true;
  }, error)) << error;
  EXPECT_EQ((std::vector<std::string>{"02:5C:B1:00:00:40/40"}), found);
  EventListQuery events40;
  events40.vlan = 40;
  found.clear();
  ASSERT_TRUE(writer->ListEvents(events40, [&](const EventRow& e) {
    found.push_back(e.sensor + "#" + std::to_string(e.sequence) + "/" + std::to_string(e.vlan));
    return true;
  }, error)) << error;
  EXPECT_EQ((std::vector<std::string>{"trunk#1/40"}), found);
  // The migration made the IPv6 addresses' table: a new address is kept and
  // read back (the old inventory had none).
  InventoryChange addresses;
  addresses.ipv6 = {{"trunk", device.mac, "fe80::40", Ipv6Scope::kLinkLocal, 100, 200}};
  ASSERT_TRUE(writer->Commit(addresses, error)) << error;
  found.clear();
  ASSERT_TRUE(writer->VisitIpv6Addresses("", [&](const Ipv6AddressRow& a) {
    found.push_back(a.mac + " " + a.address + " " + Ipv6ScopeName(a.scope));
    return true;
  }, error)) << error;
  EXPECT_EQ((std::vector<std::string>{"02:5C:B1:00:00:40 fe80::40 link-local"}), found);
}

// A row the server refuses for what it holds goes to the quarantine, said
// once; everything around it is delivered, and nothing waits behind it.
TEST_F(PostgresStoreTest, ARefusedRowIsQuarantinedAndWhatFollowsIsDelivered) {
  std::string error;
  auto spool = Spool::Open(tmp_ + "/refused-spool.db", kDefaultSpoolLimit, error);
  ASSERT_NE(spool, nullptr) << error;
  Said said;
  Forwarder forwarder(*spool->reader, {server_.Uri(), 100, std::chrono::milliseconds(200), said.Sink()});
  forwarder.Claim(kClaim);
  struct Bad {
    const char* what;
    InventoryChange change;
  };
  InventoryChange notUtf8 = Events("s\xff", 1, 1);
  InventoryChange nulByte = Events(std::string("s\0x", 3), 1, 1);
  ASSERT_TRUE(spool->writer->Append(Events("s", 1, 5), error)) << error;
  ASSERT_TRUE(spool->writer->Append(notUtf8, error)) << error;
  ASSERT_TRUE(spool->writer->Append(Events("s", 6, 5), error)) << error;
  ASSERT_TRUE(spool->writer->Append(nulByte, error)) << error;
  ASSERT_TRUE(spool->writer->Append(Events("s", 11, 5), error)) << error;
  forwarder.Wake();
  ASSERT_TRUE(WaitUntil([&] { return SpoolPending(*spool) == 0; }, std::chrono::seconds(20)))
      << testing::PrintToString(said.lines);
  EXPECT_EQ(Count("SELECT count(*), min(sequence), max(sequence) FROM quillan_events"),
            "15|1|15\n");
  EXPECT_EQ(Count("SELECT count(*) FROM quillan_devices"), "15\n");
  // Each bad event and its device row, kept with the server's reason.
  EXPECT_EQ(SpoolQuarantined(*spool), 4);
  EXPECT_EQ(said.Count("it is kept in the spool's quarantine table"), 4)
      << testing::PrintToString(said.lines);
  EXPECT_EQ(said.Count("event s"), 2) << testing::PrintToString(said.lines);
}

// The spool's heartbeat reaches the database once what waits before it has;
// one the server refuses for what it holds (an adapter name that is not
// UTF-8) is said and passed over, and the next one arrives.
TEST_F(PostgresStoreTest, TheSpoolsHeartbeatArrivesAndARefusedOneIsPassedOver) {
  std::string error;
  auto spool = Spool::Open(tmp_ + "/beat-spool.db", kDefaultSpoolLimit, error);
  ASSERT_NE(spool, nullptr) << error;
  Said said;
  Forwarder forwarder(*spool->reader, {server_.Uri(), 100, std::chrono::milliseconds(200), said.Sink()});
  forwarder.Claim(kClaim);
  InventoryChange change = Events("s", 1, 5);
  HeartbeatRow beat;
  beat.sensor = "s";
  beat.time = 1700000000100;
  beat.listening = "\xff ";
  change.heartbeats.push_back(beat);
  ASSERT_TRUE(spool->writer->Append(change, error)) << error;
  forwarder.Wake();
  ASSERT_TRUE(WaitUntil([&] { return said.Count("the database refused the heartbeat of s") == 1; },
                        std::chrono::seconds(20)))
      << testing::PrintToString(said.lines);
  ASSERT_TRUE(WaitUntil([&] { return SpoolPending(*spool) == 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(Count("SELECT count(*) FROM quillan_events"), "5\n");
  beat.time += 60000;
  beat.listening = "eth0 ";
  change = InventoryChange{};
  change.heartbeats.push_back(beat);
  ASSERT_TRUE(spool->writer->Append(change, error)) << error;
  forwarder.Wake();
  ASSERT_TRUE(WaitUntil([&] { return Count("SELECT count(*) FROM quillan_heartbeats") == "1\n"; },
                        std::chrono::seconds(20)));
  // Written with no rows waiting: the backlog it says is the spool's own.
  EXPECT_EQ(Count("SELECT listening, spool_backlog, running FROM quillan_heartbeats"),
            "eth0 |0|1\n");
  EXPECT_EQ(said.Count("refused"), 1) << testing::PrintToString(said.lines);
}

// The devices' IPv6 addresses through the spool and its forwarder: one row
// per device and address in the database, the times merged however often
// they came (twice in one batch too), read back by MAC.
TEST_F(PostgresStoreTest, Ipv6AddressesArriveThroughTheSpoolMerged) {
  std::string error;
  auto spool = Spool::Open(tmp_ + "/ipv6-spool.db", kDefaultSpoolLimit, error);
  ASSERT_NE(spool, nullptr) << error;
  Said said;
  Forwarder forwarder(*spool->reader, {server_.Uri(), 100, std::chrono::milliseconds(200), said.Sink()});
  forwarder.Claim(kClaim);
  InventoryChange change = Events("s", 1, 2);
  const std::string mac = change.devices[0].mac;
  change.ipv6 = {{"s", mac, "fe80::1", Ipv6Scope::kLinkLocal, 1700000000200, 1700000000300},
                 {"s", mac, "fe80::1", Ipv6Scope::kLinkLocal, 1700000000100, 1700000000250},
                 {"s", mac, "2001:db8::1", Ipv6Scope::kGlobal, 1700000000500, 1700000000500}};
  ASSERT_TRUE(spool->writer->Append(change, error)) << error;
  change = InventoryChange{};
  change.ipv6 = {{"s", mac, "fe80::1", Ipv6Scope::kLinkLocal, 1700000000400, 1700000000900}};
  ASSERT_TRUE(spool->writer->Append(change, error)) << error;
  forwarder.Wake();
  ASSERT_TRUE(WaitUntil([&] { return SpoolPending(*spool) == 0; }, std::chrono::seconds(20)))
      << testing::PrintToString(said.lines);
  auto reader = Open(StoreAccess::kReader);
  ASSERT_NE(reader, nullptr);
  std::vector<std::string> rows;
  ASSERT_TRUE(reader->VisitIpv6Addresses(mac, [&](const Ipv6AddressRow& a) {
    rows.push_back(a.address + " " + Ipv6ScopeName(a.scope) + " " + std::to_string(a.firstSeen) +
                   " " + std::to_string(a.lastSeen));
    return true;
  }, error)) << error;
  EXPECT_EQ(rows, (std::vector<std::string>{"2001:db8::1 global 1700000000500 1700000000500",
                                            "fe80::1 link-local 1700000000100 1700000000900"}));
  EXPECT_EQ(said.Count("refused"), 0) << testing::PrintToString(said.lines);
}

// Numbers given by a spool that started while the database was away, beside
// another spool of the sensor: an event whose number is taken is not
// dropped without a word.
TEST_F(PostgresStoreTest, AnEventWhoseNumberIsTakenIsQuarantinedNotDropped) {
  auto store = Open();
  ASSERT_NE(store, nullptr);
  std::string error;
  ASSERT_TRUE(store->Commit(Events("s", 1, 3), error)) << error;
  auto spool = Spool::Open(tmp_ + "/taken-spool.db", kDefaultSpoolLimit, error);
  ASSERT_NE(spool, nullptr) << error;
  InventoryChange again = Events("s", 1, 3);  // the same events: delivered twice, kept once
  InventoryChange other = Events("s", 3, 2);  // #3 is taken by another event
  other.events[0].time += 5000;
  other.events[0].kind = EventKind::kBack;
  ASSERT_TRUE(spool->writer->Append(again, error)) << error;
  ASSERT_TRUE(spool->writer->Append(other, error)) << error;
  Said said;
  Forwarder forwarder(*spool->reader, {server_.Uri(), 100, std::chrono::milliseconds(200), said.Sink()});
  forwarder.Claim(kClaim);
  forwarder.Wake();
  ASSERT_TRUE(WaitUntil([&] { return SpoolPending(*spool) == 0; }, std::chrono::seconds(20)));
  EXPECT_EQ(Count("SELECT count(*), max(sequence) FROM quillan_events"), "4|4\n");
  EXPECT_EQ(SpoolQuarantined(*spool), 1);
  EXPECT_EQ(said.Count("event s#3 (its number is taken"), 1) << testing::PrintToString(said.lines);
}

}  // namespace
}  // namespace quillan::inventory

namespace quillan::inventory {
namespace {

// A watcher that starts on its spool while the database is away numbers so
// that nothing it sends later meets a number already given, even one given
// through another spool of the same sensor; once the database is back all
// of it is there, each event once.
TEST_F(PostgresStoreTest, ARestartWithTheDatabaseAwayNumbersNothingThatIsDroppedLater) {
  Said said;
  const auto settings = [&](const char* name) {
    SpoolSettings s;
    s.path = tmp_ + "/" + name;
    std::remove(s.path.c_str());
    s.finishLimit = std::chrono::milliseconds(10000);
    s.say = said.Sink();
    return s;
  };
  const SpoolSettings first = settings("restart-a.db"), second = settings("restart-b.db");
  std::int64_t last = 0;  // the last number given
  // Numbers the sensor's next events from what the writer was given.
  const auto watch = [&](const SpoolSettings& spool, int events) {
    std::string error;
    auto writer = OpenSpooledStore(server_.Uri(), spool, error);
    ASSERT_NE(writer, nullptr) << error;
    SensorState state;
    ASSERT_TRUE(writer->LoadSensor("s", state, error)) << error;
    EXPECT_GE(state.lastSequence, last);
    ASSERT_TRUE(writer->Commit(Events("s", state.lastSequence + 1, events), error)) << error;
    last = state.lastSequence + events;
  };
  watch(first, 3);   // #1-#3, delivered
  watch(second, 3);  // #4-#6 through another spool, delivered
  EXPECT_EQ(Count("SELECT count(*), max(sequence) FROM quillan_events"), "6|6\n");
  server_.Stop();
  last = 0;
  watch(first, 2);   // the first spool knows only #3: it must not give #4 again
  EXPECT_GT(last, 7);
  server_.Start();
  watch(first, 1);   // sends what waited, then one more
  EXPECT_EQ(Count("SELECT count(*), count(DISTINCT sequence) FROM quillan_events"), "9|9\n");
  std::string error;
  auto spool = Spool::Open(first.path, kDefaultSpoolLimit, error);
  ASSERT_NE(spool, nullptr) << error;
  EXPECT_EQ(SpoolPending(*spool), 0);
  EXPECT_EQ(SpoolQuarantined(*spool), 0);
}

}  // namespace
}  // namespace quillan::inventory

namespace quillan::inventory {
namespace {

// The same filters, sorts and pages as on SQLite (reader_cases.h).
TEST_F(PostgresStoreTest, EveryReaderFilterSortAndPage) {
  auto writer = Open();
  ASSERT_NE(nullptr, writer);
  std::string error;
  ASSERT_TRUE(writer->Commit(test::SmallFleet(), error)) << error;
  auto reader = Open(StoreAccess::kReader);
  ASSERT_NE(nullptr, reader);
  test::CheckEveryFilter(*reader);
}

TEST_F(PostgresStoreTest, CountsKeptByTheWritersMatchTheRowsAfterEveryKindOfWrite) {
  auto writer = Open();
  ASSERT_NE(nullptr, writer);
  auto reader = Open(StoreAccess::kReader);
  ASSERT_NE(nullptr, reader);
  std::string error;
  ASSERT_TRUE(writer->Commit(test::SmallFleet(), error)) << error;
  test::ExpectCountsMatchRows(*reader);
  ASSERT_TRUE(writer->Commit(test::SmallFleetChanges(), error)) << error;
  test::ExpectCountsMatchRows(*reader);
  Count("DELETE FROM quillan_devices WHERE mac = '02:5C:B1:00:00:02';"
        "DELETE FROM quillan_events WHERE mac = '02:5C:B1:00:00:02'");
  test::ExpectCountsMatchRows(*reader);
}

}  // namespace
}  // namespace quillan::inventory
