// The inventory's SQLite files through the real libsqlite3: the files of the
// previous version (made by that version's watcher, tests/inventory/
// fixtures) brought up to date, a failed migration, values this version
// does not know, and how files are made and refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "inventory_store.h"
#include "reader_cases.h"
#include "spool.h"
#include "spool_counts.h"
#include "sqlite_store.h"

namespace quillan::inventory {
namespace {

namespace fs = std::filesystem;

// Checks how inventory and spool files are opened, migrated, read and refused. Tests put a file in
// a directory of their own, by copying a fixture or by writing one through the store, then open it
// through the store or spool interface and compare the result with what a separate SQL connection
// or the raw bytes show. Devices, Events and FixtureDevices turn rows into text lines, so two
// readings compare as plain vectors. Tests that need a read-only or full disk run in a forked
// child, which reports only by its exit status.
const fs::path kFixtures = QUILLAN_FIXTURES;

// Gives each test an empty directory named after the process and the test, so parallel runs do not
// meet. SetUp clears it first, in case an earlier run with the same process id left files behind.
class SqliteFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quillan-file-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Tests migrate or alter what they open, so they work on a copy and the fixture stays as it is.
  // Without an overwrite option copy_file throws when the target exists, so a test can copy a
  // given fixture once.
  std::string Copy(const char* fixture) const {
    const std::string to = Path(fixture);
    fs::copy_file(kFixtures / fixture, to);
    return to;
  }
  fs::path dir_;
};

// A file that cannot be opened reads as an empty string, without an error.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// One SQL text's rows, '|' between columns, one line each.
std::string Sql(const std::string& path, const std::string& sql) {
  // Opens a connection of its own for each call. Failures are recorded by EXPECT, and the rows
  // gathered so far are still returned; a statement without rows gives an empty string.
  sqlite3* db = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  std::string out;
  char* message = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, sql.c_str(), [](void* o, int n, char** values, char**) {
    auto& text = *static_cast<std::string*>(o);
    // The bar goes before each column but the first, so two columns print as "back|2". NULL prints
    // as nothing, just like an empty text.
    for (int i = 0; i < n; ++i) text += std::string(i ? "|" : "") + (values[i] ? values[i] : "");
    text += "\n";
    // Any other value would make sqlite3_exec stop and report an abort.
    return 0;
  }, &out, &message)) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
  return out;
}

// With `error` given, the caller gets the failure text, or an empty string on success; without it,
// a failed visit fails the test. Rows visited before a failure are returned either way.
std::vector<std::string> Devices(InventoryReader& store, std::string* error = nullptr) {
  std::vector<std::string> rows;
  std::string why;
  const bool ok = store.VisitDevices({}, [&](const DeviceRow& d) {
    // Field order and spacing must stay equal to the SQL text in FixtureDevices, as the two are
    // compared line by line.
    rows.push_back(d.sensor + " " + d.mac + " " + d.ip + " " + d.adapter + " " +
                   std::to_string(d.firstSeen) + " " + DeviceStateName(d.state));
    return true;
  }, why);
  if (error != nullptr) *error = ok ? "" : why;
  else EXPECT_TRUE(ok) << why;
  return rows;
}

// Reports failure in the same way as Devices. A line starts with the sensor and sequence, such as
// "fixture#5".
std::vector<std::string> Events(InventoryReader& store, std::string* error = nullptr) {
  std::vector<std::string> rows;
  std::string why;
  const bool ok = store.VisitEvents({}, [&](const EventRow& e) {
    rows.push_back(e.sensor + "#" + std::to_string(e.sequence) + " " + EventKindName(e.kind) +
                   " " + e.mac + " " + e.ip + " " + e.oldIp + " " + e.adapter + " " +
                   e.oldAdapter + " " + std::to_string(e.time));
    return true;
  }, why);
  if (error != nullptr) *error = ok ? "" : why;
  else EXPECT_TRUE(ok) << why;
  return rows;
}

// What the fixture holds, read by SQL alone, in the readers' words.
std::vector<std::string> FixtureDevices(const std::string& path) {
  // No state is read here: "online" is a literal, so the comparison holds only if the store
  // reports each fixture device as online. The ORDER BY has to match the order in which
  // VisitDevices gives its rows.
  std::vector<std::string> rows;
  const std::string out = Sql(path, "SELECT sensor || ' ' || mac || ' ' || ip || ' ' || adapter"
                                    " || ' ' || first_seen || ' online' FROM device"
                                    " ORDER BY mac, sensor");
  // Cuts at each line end and drops it. For "a\nb\n" the pairs (at, end) are (0, 1) and (2, 3);
  // from 4 no line end is found and the loop stops.
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    rows.push_back(out.substr(at, end - at));
  return rows;
}

TEST_F(SqliteFileTest, AnInventoryOfTheLastVersionIsReadAsItIsAndMigratedKeepingEverything) {
  const std::string path = Copy("inventory-v1.db");
  const std::vector<std::string> devices = FixtureDevices(path);
  ASSERT_EQ(3u, devices.size());
  std::string error;
  std::vector<std::string> events;
  {
    // A reader changes nothing and reads the old file as it is.
    auto reader = OpenInventoryReader(path, error);
    ASSERT_NE(nullptr, reader) << error;
    EXPECT_EQ(devices, Devices(*reader));
    events = Events(*reader);
    // The count by kind after the migration must add up to the same nine: 2 + 2 + 2 + 3.
    ASSERT_EQ(9u, events.size());
    // Still version 1 after both visits, so reading did not migrate the file.
    EXPECT_EQ("1\n", Sql(path, "PRAGMA user_version"));
  }
  {
    // Opening for writing is what migrates. The block closes the writer before the file is
    // inspected by SQL.
    auto writer = OpenInventoryStore(path, StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    SensorState state;
    ASSERT_TRUE(writer->LoadSensor("fixture", state, error)) << error;
    EXPECT_EQ(9, state.lastSequence);
    EXPECT_EQ(3u, state.devices.size());
    EXPECT_EQ(devices, Devices(*writer));
    EXPECT_EQ(events, Events(*writer));
  }
  EXPECT_EQ(std::to_string(kSqliteSchemaVersion) + "\n", Sql(path, "PRAGMA user_version"));
  EXPECT_EQ("ok\n", Sql(path, "PRAGMA integrity_check"));
  // Every kind the old watcher wrote is there.
  EXPECT_EQ("back|2\nip-changed|2\nmoved|2\nnew|3\n",
            Sql(path, "SELECT kind, count(*) FROM event GROUP BY kind ORDER BY kind"));
  auto reader = OpenInventoryReader(path, error);
  ASSERT_NE(nullptr, reader) << error;
  test::ExpectCountsMatchRows(*reader);
}

TEST_F(SqliteFileTest, AFailedMigrationLeavesTheFileAsItWas) {
  const std::string path = Copy("inventory-v1.db");
  // A column of the next schema already there makes its step fail midway.
  Sql(path, "ALTER TABLE event ADD COLUMN other_mac TEXT");
  // Taken after the ALTER, so the file is compared with the prepared state and not with the
  // fixture.
  const std::string before = FileBytes(path);
  std::string error;
  EXPECT_EQ(nullptr, OpenInventoryStore(path, StoreAccess::kWriter, error));
  EXPECT_NE(std::string::npos, error.find("cannot bring the schema up to date")) << error;
  EXPECT_EQ(before, FileBytes(path));
  // Changes could also sit in the write-ahead log, which the comparison of the main file would not
  // show. An empty log is accepted.
  EXPECT_FALSE(fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0);
}

TEST_F(SqliteFileTest, APendingSpoolOfTheLastVersionKeepsEveryRowToSend) {
  const std::string path = Copy("spool-v1-pending.db");
  std::string error;
  auto spool = Spool::Open(path, kDefaultSpoolLimit, error);
  ASSERT_NE(nullptr, spool) << error;
  EXPECT_EQ(16, SpoolPending(*spool));
  SpoolBatch batch;
  // The limit of 100 is above the 16 pending rows, so one batch takes the whole queue.
  ASSERT_TRUE(spool->reader->ReadBatch(100, batch, error)) << error;
  ASSERT_EQ(9u, batch.change.events.size());
  // Nine events and three devices make only 12 entries, so `rows` counts more than these two
  // lists.
  EXPECT_EQ(16u, batch.rows);
  EXPECT_EQ(EventKind::kNew, batch.change.events[0].kind);
  EXPECT_EQ(EventKind::kMoved, batch.change.events[8].kind);
  EXPECT_EQ(EventKind::kIpChanged, batch.change.events[7].kind);
  EXPECT_EQ("10.0.0.20", batch.change.events[7].oldIp);
  EXPECT_EQ(3u, batch.change.devices.size());
  SensorState state;
  // Starts false, so the true expected below can only come from LoadSensor.
  bool known = false;
  ASSERT_TRUE(spool->writer->LoadSensor("fixture", state, known, error)) << error;
  EXPECT_TRUE(known);
  // The sensor's stored sequence and the last queued event must agree after the migration.
  EXPECT_EQ(batch.change.events.back().sequence, state.lastSequence);
  EXPECT_EQ(3u, state.devices.size());
}

// Each stored value this version does not know stops the reader with the
// row named, in the inventory and in the spool.
TEST_F(SqliteFileTest, AValueThisVersionDoesNotKnowIsAnErrorNamingTheRow) {
  // A reader does not migrate, so a writer opens and closes the file first; the SQL of the cases
  // then runs on the current schema.
  const std::string path = Copy("inventory-v1.db");
  std::string error;
  { ASSERT_NE(nullptr, OpenInventoryStore(path, StoreAccess::kWriter, error)) << error; }
  struct Case {
    const char* sql;
    // Chooses the visit that has to meet the bad value: events when true, devices when false.
    bool events;
    const char* says;
  };
  const Case cases[] = {
      {"UPDATE event SET kind = 'vanished' WHERE sequence = 5", true,
       "event fixture#5: kind 'vanished' is not a value this version knows"},
      {"UPDATE device SET state = 'asleep' WHERE mac = '02:5C:B1:20:05:00'", false,
       "device fixture 02:5C:B1:20:05:00: state 'asleep' is not a value this version knows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string file = Path("unknown.db");
    // Overwriting removes the bad value of the case before, so each case has exactly one.
    fs::copy_file(path, file, fs::copy_options::overwrite_existing);
    Sql(file, c.sql);
    auto reader = OpenInventoryReader(file, error);
    ASSERT_NE(nullptr, reader) << error;
    if (c.events)
      Events(*reader, &error);
    else
      Devices(*reader, &error);
    EXPECT_NE(std::string::npos, error.find(c.says)) << error;
    // Found at position 0: the message has to begin with the file's path.
    EXPECT_EQ(0u, error.find(file)) << error;
  }
  // The spool's queue too.
  const std::string spoolPath = Copy("spool-v1-pending.db");
  { ASSERT_NE(nullptr, Spool::Open(spoolPath, kDefaultSpoolLimit, error)) << error; }
  Sql(spoolPath, "UPDATE queue SET kind = 'vanished' WHERE row_kind = 0 AND sequence % 10 = 3");
  auto spool = Spool::Open(spoolPath, kDefaultSpoolLimit, error);
  // Opening still succeeds with the unknown kind in the queue; the error comes from ReadBatch.
  ASSERT_NE(nullptr, spool) << error;
  SpoolBatch batch;
  EXPECT_FALSE(spool->reader->ReadBatch(100, batch, error));
  EXPECT_NE(std::string::npos, error.find("kind 'vanished' is not a value this version knows"))
      << error;
}

TEST_F(SqliteFileTest, NewFilesAreForOwnerAndGroupAndOnlyRegularFilesAreOpened) {
  // With a mask of 0 nothing is taken from the modes asked for, so the 0640 and 0750 below come
  // from the opening code and not from the environment of the test.
  const mode_t old = umask(0);
  std::string error;
  {
    auto store = OpenInventoryStore(Path("made/deeper/inventory.db"), StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, store) << error;
    InventoryChange change;
    change.devices.push_back({"s", "02:5C:B1:00:00:01", "M", "10.0.0.1", "eth0", 1, 1});
    ASSERT_TRUE(store->Commit(change, error)) << error;
    auto spool = Spool::Open(Path("spool/spool.db"), kDefaultSpoolLimit, error);
    ASSERT_NE(nullptr, spool) << error;
    ASSERT_TRUE(spool->writer->Append(change, error)) << error;
    // Checked while store and spool are open, because SQLite removes the -wal and -shm files when
    // the last connection closes.
    for (const char* file : {"made/deeper/inventory.db", "made/deeper/inventory.db-wal",
                             "made/deeper/inventory.db-shm", "spool/spool.db",
                             "spool/spool.db-wal"}) {
      SCOPED_TRACE(file);
      EXPECT_EQ(0640u, static_cast<unsigned>(fs::status(Path(file)).permissions()));
    }
    for (const char* dir : {"made", "made/deeper", "spool"})
      EXPECT_EQ(0750u, static_cast<unsigned>(fs::status(Path(dir)).permissions())) << dir;
  }
  umask(old);

  // A plain blocking open of a FIFO for reading waits for a writer, so an open that did not refuse
  // it could hang the test.
  ASSERT_EQ(0, mkfifo(Path("fifo.db").c_str(), 0600));
  fs::create_symlink(Path("made/deeper/inventory.db"), Path("link.db"));
  // An open that creates files would follow this link and make nowhere.db, which is looked for
  // after the cases.
  fs::create_symlink(Path("nowhere.db"), Path("dangling.db"));
  struct Case {
    const char* file;
    StoreAccess access;
    const char* says;
  };
  const Case cases[] = {
      {"fifo.db", StoreAccess::kReader, "not a regular file"},
      {"fifo.db", StoreAccess::kWriter, "not a regular file"},
      {"link.db", StoreAccess::kReader, "a symbolic link"},
      {"link.db", StoreAccess::kWriter, "a symbolic link"},
      {"dangling.db", StoreAccess::kWriter, "a symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(nullptr, OpenInventoryStore(Path(c.file), c.access, error));
    EXPECT_NE(std::string::npos, error.find(c.says)) << error;
  }
  EXPECT_FALSE(fs::exists(Path("nowhere.db")));  // the link's target was not made
  EXPECT_EQ(nullptr, Spool::Open(Path("fifo.db"), kDefaultSpoolLimit, error));
  EXPECT_NE(std::string::npos, error.find("not a regular file")) << error;
  // A spool is no inventory and an inventory no spool.
  EXPECT_EQ(nullptr, Spool::Open(Path("made/deeper/inventory.db"), kDefaultSpoolLimit, error));
  EXPECT_NE(std::string::npos, error.find("not a quillan spool")) << error;
  EXPECT_EQ(nullptr, OpenInventoryStore(Path("spool/spool.db"), StoreAccess::kReader, error));
  EXPECT_NE(std::string::npos, error.find("not an inventory")) << error;
}

// 32 bytes changed in the second page: the writer refuses the file before
// writing anything and says how to save what it holds.
TEST_F(SqliteFileTest, AWriterRefusesADamagedFileAndSaysHowToRecoverIt) {
  const std::string path = Path("damaged.db");
  std::string error;
  {
    auto store = OpenInventoryStore(path, StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, store) << error;
    InventoryChange change;
    // Enough rows to fill many pages. The last two parts of the address keep them distinct: n =
    // 1234 gives "12:34".
    for (int n = 0; n < 3000; ++n)
      change.devices.push_back({"s", "02:5C:B1:00:" + std::to_string(n / 100) + ":" +
                                         std::to_string(n % 100),
                                "M", "10.0.0.1", "eth0", 1, 1});
    ASSERT_TRUE(store->Commit(change, error)) << error;
  }
  {
    // Opened for both reading and writing, so the file is not truncated. The store is closed by
    // now, which brings its write-ahead log into the main file.
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096 + 8);
    f.write(std::string(32, '\x55').data(), 32);
  }
  // Taken after the damage, so equal bytes later mean that the refused open wrote nothing.
  const std::string before = FileBytes(path);
  EXPECT_EQ(nullptr, OpenInventoryStore(path, StoreAccess::kWriter, error));
  EXPECT_NE(std::string::npos, error.find("damaged")) << error;
  EXPECT_NE(std::string::npos, error.find("sqlite3 " + path + " .recover")) << error;
  EXPECT_EQ(before, FileBytes(path));
}

// Runs `body` in a child process with a mount namespace of its own (root
// only), so that what it mounts goes with it; the child's exit status.
int InOwnMountNamespace(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    // Making every mount private keeps the child's mounts from spreading back to the parent's
    // namespace. Status 90 means this setup failed, which is what happens without root.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      _exit(90);
    // _exit skips the exit handlers and buffers inherited from the test process. A failed EXPECT
    // in the child is not seen by the parent, so `body` must report through its return value.
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // 99 stands for a child that did not exit by itself, such as one killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(SqliteFileTest, AReaderOpensAnInventoryOnAReadOnlyMedium) {
  const std::string path = Copy("inventory-v1.db");
  const std::string dir = dir_.string();
  const int status = InOwnMountNamespace([&] {
    // Two calls are needed: the first binds the directory onto itself, and only a remount of that
    // bind makes it read-only.
    if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, dir.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return 91;
    std::string error;
    auto reader = OpenInventoryReader(path, error);
    if (reader == nullptr) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    int events = 0;
    // The visitor's result is true for every row, so the visit runs to its end while counting.
    if (!reader->VisitEvents({}, [&](const EventRow&) { return ++events > 0; }, error)) return 2;
    return events == 9 ? 0 : 3;
  });
  EXPECT_EQ(0, status);
}

// A full disk under the inventory and under a spool: a clear refusal of
// the commit, nothing half written, every commit before it there.
TEST_F(SqliteFileTest, AFullDiskRefusesTheCommitAndLeavesTheFileWhole) {
  for (const bool spool : {false, true}) {
    SCOPED_TRACE(spool ? "spool" : "inventory");
    const std::string dir = Path(spool ? "spool-disk" : "inventory-disk");
    fs::create_directories(dir);
    const int status = InOwnMountNamespace([&] {
      if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=512k") != 0) return 91;
      std::string error;
      const std::string path = dir + "/file.db";
      std::unique_ptr<InventoryStore> store;
      std::unique_ptr<Spool> queue;
      if (spool)
        queue = Spool::Open(path, kDefaultSpoolLimit, error);
      else
        store = OpenInventoryStore(path, StoreAccess::kWriter, error);
      // Only one of the two is ever opened, so both being null means that the open failed.
      if (store == nullptr && queue == nullptr) return 1;
      int committed = 0;
      // The bound only ends a run that is never refused. A round carries 50 x 200 = 10,000 bytes
      // of long text, so 1000 rounds offer about 10 MB to a 512 KB disk.
      for (int round = 0; round < 1000; ++round) {
        InventoryChange change;
        for (int n = 0; n < 50; ++n)
          change.devices.push_back({"s", "02:5C:B1:" + std::to_string(round) + ":" +
                                             std::to_string(n),
                                    std::string(200, 'M'), "10.0.0.1", "eth0", 1, 1});
        // Leaves before the count goes up, so `committed` holds accepted rounds only.
        if (!(spool ? queue->writer->Append(change, error) : store->Commit(change, error))) break;
        ++committed;
      }
      // Also catches a loop that ended without any refusal.
      if (error.find("disk is full") == std::string::npos) {
        std::fprintf(stderr, "said: %s\n", error.c_str());
        return 2;
      }
      store.reset();
      queue.reset();
      const std::string table = spool ? "queue" : "device";
      // Seven accepted rounds must leave exactly 350 rows; any other number means that part of the
      // refused round stayed or an accepted one was lost.
      if (Sql(path, "SELECT count(*) FROM " + table) != std::to_string(committed * 50) + "\n")
        return 5;
      return Sql(path, "PRAGMA integrity_check") == "ok\n" ? 0 : 6;
    });
    EXPECT_EQ(0, status);
  }
}

}  // namespace
}  // namespace quillan::inventory
