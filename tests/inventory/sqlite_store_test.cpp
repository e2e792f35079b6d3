// The SQLite store through the real libsqlite3: what it keeps, how readers see
// it, and which files it refuses without touching them.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inventory_store.h"
#include "sql_on_file.h"
#include "sqlite_store.h"

namespace quillan::inventory {
namespace {

namespace fs = std::filesystem;

// Gives each test a path of its own under the system's temporary directory. SetUp only clears that
// path and does not create it, so a test that opens the default Path() also relies on the writer
// to make the missing directories.
class SqliteStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs at the same time apart, and the test's name keeps the tests of
    // one run apart.
    dir_ = fs::temp_directory_path() / ("quillan-store-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended before its TearDown may have left a directory of
    // the same name.
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The default lies one level below dir_, in a "sub" that nothing in this fixture makes.
  std::string Path(const char* name = "sub/inventory.db") const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Binary mode keeps line ends untranslated, so two results are equal exactly when the files are. A
// file that does not open reads as an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The sensor comes first here, but the row starts with the sequence. What the tests do not vary is
// fixed, so a row is told apart by sensor and sequence.
EventRow Event(const char* sensor, std::int64_t sequence, EventKind kind, Millis time,
               const char* mac) {
  return EventRow{sequence, sensor, kind, time, mac, "VB85LT", "10.0.0.7", "", "eth0", ""};
}

// Keys such as "02:5C:B1:00:00:01/a" are kept in the order the store delivers them, so comparing
// the result checks the order as well as the selection. A failed visit fails the test but still
// returns the keys gathered before it.
std::vector<std::string> DeviceKeys(InventoryStore& store, const InventoryQuery& query) {
  std::vector<std::string> keys;
  std::string error;
  EXPECT_TRUE(store.VisitDevices(query, [&](const DeviceRow& d) {
    keys.push_back(d.mac + "/" + d.sensor);
    return true;
  }, error)) << error;
  return keys;
}

// Works as DeviceKeys does, with keys such as "a#2 new": sensor, sequence and kind.
std::vector<std::string> EventKeys(InventoryStore& store, const InventoryQuery& query) {
  std::vector<std::string> keys;
  std::string error;
  EXPECT_TRUE(store.VisitEvents(query, [&](const EventRow& e) {
    keys.push_back(e.sensor + "#" + std::to_string(e.sequence) + " " + EventKindName(e.kind));
    return true;
  }, error)) << error;
  return keys;
}

// The rows ANALYZE saw of the devices (0: it has not looked at them).
std::int64_t DevicesSeenByThePlanner(const std::string& path) {
  // A connection of its own reads what is in the file, whether or not a store has it open.
  sqlite3* db = nullptr;
  sqlite3_stmt* s = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open(path.c_str(), &db));
  // A stat text starts with the table's row count, and the cast keeps just those leading digits:
  // "2000 1" gives 2000. Without a row for the device table max() is NULL, which coalesce turns
  // into 0. The statement does not prepare unless sqlite_stat1 exists, so the table must be there
  // even before the devices were looked at.
  EXPECT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
                                          "SELECT coalesce(max(CAST(stat AS INTEGER)), 0)"
                                          " FROM sqlite_stat1 WHERE tbl = 'device'",
                                          -1, &s, nullptr)) << sqlite3_errmsg(db);
  // An aggregate without GROUP BY yields one row even over no input, so -1 can only mean that the
  // step failed.
  const std::int64_t seen = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
  // The statement goes first: sqlite3_close refuses a connection that still has one.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return seen;
}

// Each step is a writer that opens, commits and closes, then another that just opens. Statistics
// can change at either point, and the table below tells which of them should act.
TEST_F(SqliteStoreTest, AWriterRefreshesThePlannersStatisticsWhenTheDevicesGrewTenfold) {
  // Adds the devices numbered from `from` up to but not including `to`, and closes the store on
  // return. An ASSERT in here leaves the lambda, not the test.
  const auto grow = [&](std::int64_t from, std::int64_t to) {
    std::string error;
    auto store = OpenInventoryStore(Path(), StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, store) << error;
    InventoryChange change;
    for (std::int64_t n = from; n < to; ++n) {
      char mac[18];
      // The number's two low bytes end the address, so 300 becomes ...:01:2C. Addresses stay
      // distinct up to 65536 devices.
      std::snprintf(mac, sizeof mac, "02:5C:B1:00:%02X:%02X", static_cast<int>(n >> 8 & 255),
                    static_cast<int>(n & 255));
      change.devices.push_back({"north", mac, "RG73", "10.0.0.1", "eth0", 1000, 2000});
    }
    ASSERT_TRUE(store->Commit(change, error)) << error;
  };
  const std::int64_t few = kStatisticsFrom;
  // A look is due once the table holds ten times what the last look saw. That was few - 1, so 10 *
  // few is past the mark of 10 * few - 10, and the statistics move on to the new count.
  const struct {
    std::int64_t devices;  // after this writer's commit
    std::int64_t seen;     // what the next writer's open leaves the planner
  } steps[] = {
      {few - 1, few - 1},  // the writer's own look as it closes, at a table never seen
      {few, few - 1},      // enough for a look at the open, but not grown tenfold
      {9 * few, few - 1},  // grown, but not tenfold
      {10 * few, 10 * few},  // tenfold: another look
  };
  std::int64_t devices = 0;
  for (const auto& step : steps) {
    // The running total makes each writer add just the difference, so no device is committed
    // twice.
    grow(devices, step.devices);
    devices = step.devices;
    std::string error;
    // The store is a temporary that is gone when the statement ends, so the statistics are read
    // with no writer open.
    ASSERT_NE(nullptr, OpenInventoryStore(Path(), StoreAccess::kWriter, error)) << error;
    EXPECT_EQ(step.seen, DevicesSeenByThePlanner(Path())) << step.devices;
  }
}

TEST_F(SqliteStoreTest, AWriterThatStartedOnAnEmptyFileLeavesThePlannerStatisticsOfWhatItWrote) {
  std::string error;
  {
    auto store = OpenInventoryStore(Path(), StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, store) << error;
    // The open has prepared sqlite_stat1, but there is no device to count yet.
    EXPECT_EQ(0, DevicesSeenByThePlanner(Path()));
    InventoryChange change;
    for (int n = 0; n < 2000; ++n) {
      char mac[18];
      std::snprintf(mac, sizeof mac, "02:5C:B1:00:%02X:%02X", n >> 8 & 255, n & 255);
      change.devices.push_back({"north", mac, "RG73", "10.0.0.1", "eth0", 1000, 2000});
    }
    ASSERT_TRUE(store->Commit(change, error)) << error;
  }
  // The block's end destroyed the writer, and by then the statistics must cover the 2000 devices
  // it wrote, although it found none when it opened.
  EXPECT_EQ(2000, DevicesSeenByThePlanner(Path()));
}

TEST_F(SqliteStoreTest, KeepsRowsAndEventsAndReadsThemInOrder) {
  std::string error;
  auto writer = OpenInventoryStore(Path(), StoreAccess::kWriter, error);
  ASSERT_NE(nullptr, writer) << error;
  InventoryChange change;
  // Given out of order on purpose: the reads below must return them by MAC first and by sensor
  // within one MAC.
  change.devices = {
      DeviceRow{"b", "02:5C:B1:00:00:02", "M", "10.0.0.2", "eth0", 100, 200},
      DeviceRow{"a", "02:5C:B1:00:00:02", "M", "10.0.0.3", "eth1", 150, 150},
      DeviceRow{"a", "02:5C:B1:00:00:01", "M", "10.0.0.1", "eth0", 100, 100},
  };
  // The first two share time 100, so the sensor decides between them. Both sensors count from 1,
  // so a sequence identifies an event only together with its sensor.
  change.events = {Event("a", 1, EventKind::kNew, 100, "02:5C:B1:00:00:01"),
                   Event("b", 1, EventKind::kNew, 100, "02:5C:B1:00:00:02"),
                   Event("a", 2, EventKind::kNew, 150, "02:5C:B1:00:00:02")};
  ASSERT_TRUE(writer->Commit(change, error)) << error;
  // A batch sent again (a reply lost after commit) is kept once; a later
  // first-seen does not replace an earlier one.
  change.devices[0].firstSeen = 180;
  change.touches = {LastSeenTouch{"a", "02:5C:B1:00:00:01", 400}};
  ASSERT_TRUE(writer->Commit(change, error)) << error;

  auto reader = OpenInventoryStore(Path(), StoreAccess::kReader, error);
  ASSERT_NE(nullptr, reader) << error;
  EXPECT_EQ((std::vector<std::string>{"02:5C:B1:00:00:01/a", "02:5C:B1:00:00:02/a",
                                      "02:5C:B1:00:00:02/b"}),
            DeviceKeys(*reader, {}));
  // An empty sensor means all of them, and 200 is the earliest last-seen accepted, itself
  // included. The touched device is at 400 and b's is at 200, while a's second device at 150 drops
  // out.
  EXPECT_EQ((std::vector<std::string>{"02:5C:B1:00:00:01/a", "02:5C:B1:00:00:02/b"}),
            DeviceKeys(*reader, {"", 200}));
  EXPECT_EQ((std::vector<std::string>{"02:5C:B1:00:00:02/b"}), DeviceKeys(*reader, {"b", 0}));
  EXPECT_EQ((std::vector<std::string>{"a#1 new", "b#1 new", "a#2 new"}), EventKeys(*reader, {}));
  // The bound applies to the event's time: a#1 at 100 is out, a#2 at 150 stays.
  EXPECT_EQ((std::vector<std::string>{"a#2 new"}), EventKeys(*reader, {"a", 101}));

  SensorState state;
  ASSERT_TRUE(writer->LoadSensor("a", state, error)) << error;
  // The highest sequence kept for this sensor; b's events do not count towards it.
  EXPECT_EQ(2, state.lastSequence);
  ASSERT_EQ(2u, state.devices.size());
  for (const DeviceRow& d : state.devices)
    if (d.mac == "02:5C:B1:00:00:01") EXPECT_EQ(400, d.lastSeen);
  ASSERT_TRUE(writer->LoadSensor("b", state, error));
  // The first batch said 100 and the repeated one 180, and the smaller value stays.
  EXPECT_EQ(100, state.devices.at(0).firstSeen);
}

TEST_F(SqliteStoreTest, WriterMakesAVersionedWalFileThatReopensWithItsRows) {
  std::string error;
  {
    auto writer = OpenInventoryStore(Path(), StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    InventoryChange change;
    change.devices = {DeviceRow{"a", "02:5C:B1:00:00:01", "M", "10.0.0.1", "eth0", 100, 100}};
    ASSERT_TRUE(writer->Commit(change, error)) << error;
  }
  // The first writer is closed by now, so this open has to accept a file that an earlier writer
  // left.
  auto writer = OpenInventoryStore(Path(), StoreAccess::kWriter, error);
  ASSERT_NE(nullptr, writer) << error;
  SensorState state;
  ASSERT_TRUE(writer->LoadSensor("a", state, error));
  EXPECT_EQ(1u, state.devices.size());
  sqlite3* db = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_open_v2(Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db,
      "SELECT (SELECT user_version FROM pragma_user_version),"
      " (SELECT journal_mode FROM pragma_journal_mode),"
      " (SELECT application_id FROM pragma_application_id)", -1, &s, nullptr));
  ASSERT_EQ(SQLITE_ROW, sqlite3_step(s));
  EXPECT_EQ(kSqliteSchemaVersion, sqlite3_column_int(s, 0));
  EXPECT_STREQ("wal", reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
  EXPECT_EQ(kSqliteApplicationId, sqlite3_column_int(s, 2));
  sqlite3_finalize(s);
  sqlite3_close(db);
}

// Each refused file keeps every byte, whoever opens it.
TEST_F(SqliteStoreTest, RefusesForeignNewerAndHeldFilesLeavingThemAsTheyWere) {
  std::string error;
  // Neither the stream below nor SetUp makes the directory.
  fs::create_directories(dir_);
  {
    std::ofstream(Path("text.db")) << "not a database at all, just some text\n";
  }
  test::RunSql(Path("other.db"), "CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES('x')");
  {
    auto made = OpenInventoryStore(Path("newer.db"), StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, made) << error;
  }
  // Starts from a real inventory and raises only its version, so the version alone can be the
  // reason for the refusal.
  test::RunSql(Path("newer.db"), ("PRAGMA user_version=" + std::to_string(kSqliteSchemaVersion + 1)).c_str());
  // Has to outlive the loop: the refusal of a second writer depends on this one staying open.
  auto holder = OpenInventoryStore(Path("held.db"), StoreAccess::kWriter, error);
  ASSERT_NE(nullptr, holder) << error;

  struct Case {
    const char* file;
    StoreAccess access;
    const char* says;
  };
  // The first three files are refused to both kinds of access. A held file is refused to a writer
  // only, and a missing one to a reader only, since a writer would create it.
  const Case cases[] = {
      {"text.db", StoreAccess::kWriter, "not an inventory (not an SQLite database)"},
      {"text.db", StoreAccess::kReader, "not an inventory (not an SQLite database)"},
      {"other.db", StoreAccess::kWriter, "not an inventory (another program's database)"},
      {"other.db", StoreAccess::kReader, "not an inventory (another program's database)"},
      {"newer.db", StoreAccess::kWriter, "written by a newer version of quillan"},
      {"newer.db", StoreAccess::kReader, "written by a newer version of quillan"},
      {"held.db", StoreAccess::kWriter, "another watcher holds this inventory"},
      {"missing.db", StoreAccess::kReader, "no inventory here (no such file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.access == StoreAccess::kWriter ? " writer" : " reader"));
    const bool existed = fs::exists(Path(c.file));
    // Taken before the open, so that any write the refused open made would show in the comparison
    // below.
    const std::string before = existed ? FileBytes(Path(c.file)) : "";
    // Otherwise the message of the previous case could satisfy the search.
    error.clear();
    EXPECT_EQ(nullptr, OpenInventoryStore(Path(c.file), c.access, error));
    EXPECT_NE(std::string::npos, error.find(c.says)) << error;
    EXPECT_EQ(0u, error.find(Path(c.file))) << "names the file: " << error;
    // For missing.db this checks that a refused reader did not create the file.
    EXPECT_EQ(existed, fs::exists(Path(c.file)));
    if (existed) EXPECT_EQ(before, FileBytes(Path(c.file)));
  }
  // The held file is still readable beside its writer.
  EXPECT_NE(nullptr, OpenInventoryStore(Path("held.db"), StoreAccess::kReader, error)) << error;
}

}  // namespace
}  // namespace quillan::inventory
