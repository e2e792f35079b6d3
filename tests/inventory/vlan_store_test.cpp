// The devices' and events' VLAN in the stores: kept and read back by the
// SQLite inventory and the spool, filtered by readers, and 0 (none) in the
// rows of a file written before it, which the writer migrates.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../support/scratch_dir.h"
#include "inventory_store.h"
#include "reader_queries.h"
#include "spool.h"
#include "sqlite_store.h"

namespace quillan::inventory {
namespace {

namespace fs = std::filesystem;
// The build supplies the directory. Tests copy files out of it and open the copies, because
// opening one as a writer migrates it.
const fs::path kFixtures = QUILLAN_FIXTURES;

// Each test in a directory of its own, removed when it ends.
class VlanStoreTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ / name; }
  const quillan::test::ScratchDir dir_{
      std::string("vlan-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

// Runs a query on a read-only connection of its own and returns the rows as text: "|" between
// columns, a newline after each row, and nothing for NULL. Two rows of two columns come back as
// "0|3\n7|1\n".
std::string Sql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(SQLITE_OK, sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr));
  std::string out;
  char* message = nullptr;
  // A lambda without captures converts to the C callback that sqlite3_exec takes, so the output
  // string travels through the void pointer. Returning 0 goes on to the next row; any other value
  // would abort the query.
  sqlite3_exec(db, sql, [](void* o, int n, char** values, char**) {
    auto& text = *static_cast<std::string*>(o);
    for (int i = 0; i < n; ++i) text += std::string(i ? "|" : "") + (values[i] ? values[i] : "");
    text += "\n";
    return 0;
  }, &out, &message);
  EXPECT_EQ(nullptr, message) << message;
  // SQLite allocates the message and leaves freeing it to the caller; after a success it is null,
  // which sqlite3_free accepts.
  sqlite3_free(message);
  sqlite3_close(db);
  return out;
}

// Three devices in VLANs none, 40 and 4094, each with one event. The last is the highest id that
// ParseVlanId accepts, so the ends of the range are stored as well as its middle.
InventoryChange TaggedChange() {
  InventoryChange change;
  // Its vlan is never set, so the tests also see that the default reads back as 0.
  DeviceRow untagged{"s1", "02:5C:B1:00:00:01", "M", "10.0.0.1", "eth0", 100, 100};
  DeviceRow in40 = {"s1", "02:5C:B1:00:00:02", "M", "10.0.0.2", "eth0", 100, 100};
  in40.vlan = 40;
  DeviceRow in4094 = {"s1", "02:5C:B1:00:00:03", "M", "10.0.0.3", "eth1", 100, 100};
  in4094.vlan = 4094;
  change.devices = {untagged, in40, in4094};
  for (std::size_t i = 0; i < change.devices.size(); ++i) {
    const DeviceRow& d = change.devices[i];
    // Sequences run from 1 in device order, which ties sequence 2 to VLAN 40 and sequence 3 to
    // VLAN 4094.
    EventRow e{static_cast<std::int64_t>(i + 1), "s1", EventKind::kNew, 100, d.mac, d.model, d.ip,
               "", d.adapter, ""};
    // The braces above stop before this field, so without the assignment each event would have no
    // VLAN.
    e.vlan = d.vlan;
    change.events.push_back(e);
  }
  return change;
}

// No value means no filter at all, whereas kNoVlanId asks for just the untagged devices. Rows come
// back as the MAC's last two digits and the VLAN: position 15 of "02:5C:B1:00:00:02" starts its
// final "02", giving "02/40".
std::vector<std::string> Devices(InventoryReader& reader, std::optional<std::int64_t> vlan) {
  DeviceListQuery query;
  query.filter.vlan = vlan;
  std::vector<std::string> rows;
  std::string error;
  EXPECT_TRUE(reader.ListDevices(query, [&](const DeviceRow& d) {
    rows.push_back(d.mac.substr(15) + "/" + std::to_string(d.vlan));
    return true;
  }, error)) << error;
  return rows;
}

// Filters as Devices does, but a row is the sequence and the VLAN, as in "3/4094".
std::vector<std::string> Events(InventoryReader& reader, std::optional<std::int64_t> vlan) {
  EventListQuery query;
  query.vlan = vlan;
  std::vector<std::string> rows;
  std::string error;
  EXPECT_TRUE(reader.ListEvents(query, [&](const EventRow& e) {
    rows.push_back(std::to_string(e.sequence) + "/" + std::to_string(e.vlan));
    return true;
  }, error)) << error;
  return rows;
}

// The reader opens while the writer is still open, so the rows must be visible to it from the
// commit on.
TEST_F(VlanStoreTest, TheInventoryKeepsEachRowsVlanAndReadersFilterByIt) {
  std::string error;
  auto writer = OpenInventoryStore(Path("inventory.db"), StoreAccess::kWriter, error);
  ASSERT_NE(nullptr, writer) << error;
  ASSERT_TRUE(writer->Commit(TaggedChange(), error)) << error;
  SensorState state;
  ASSERT_TRUE(writer->LoadSensor("s1", state, error)) << error;
  ASSERT_EQ(3u, state.devices.size());
  auto reader = OpenInventoryReader(Path("inventory.db"), error);
  ASSERT_NE(nullptr, reader) << error;
  EXPECT_EQ((std::vector<std::string>{"01/0", "02/40", "03/4094"}), Devices(*reader, std::nullopt));
  EXPECT_EQ((std::vector<std::string>{"02/40"}), Devices(*reader, 40));
  EXPECT_EQ((std::vector<std::string>{"01/0"}), Devices(*reader, kNoVlanId));
  // A VLAN that nothing uses gives no rows, and the listing still succeeds.
  EXPECT_EQ((std::vector<std::string>{}), Devices(*reader, 41));
  EXPECT_EQ((std::vector<std::string>{"1/0", "2/40", "3/4094"}), Events(*reader, std::nullopt));
  EXPECT_EQ((std::vector<std::string>{"3/4094"}), Events(*reader, 4094));
  // A count by VLAN reads the rows, not the counts kept by state and model.
  DeviceFilter in40;
  in40.vlan = 40;
  std::vector<CountRow> counts;
  ASSERT_TRUE(reader->Count(CountOf::kDevices, in40, 0, counts, error)) << error;
  // The filter leaves one device, so a single group with a count of 1 comes back.
  ASSERT_EQ(1u, counts.size());
  EXPECT_EQ(1u, counts[0].count);
}

// Checks both ways out of the spool: the batch meant for the database, and the sensor state that
// the writer half loads.
TEST_F(VlanStoreTest, TheSpoolKeepsEachRowsVlanForTheDatabase) {
  std::string error;
  auto spool = Spool::Open(Path("spool.db"), kDefaultSpoolLimit, error);
  ASSERT_NE(nullptr, spool) << error;
  ASSERT_TRUE(spool->writer->Append(TaggedChange(), error)) << error;
  SpoolBatch batch;
  // The limit of 100 is far above the three devices and three events appended, so one batch holds
  // them all.
  ASSERT_TRUE(spool->reader->ReadBatch(100, batch, error)) << error;
  std::vector<std::int64_t> devices, events;
  for (const DeviceRow& d : batch.change.devices) devices.push_back(d.vlan);
  for (const EventRow& e : batch.change.events) events.push_back(e.vlan);
  // Compared unsorted: a batch gives the rows back in the order they were appended.
  EXPECT_EQ((std::vector<std::int64_t>{0, 40, 4094}), devices);
  EXPECT_EQ((std::vector<std::int64_t>{0, 40, 4094}), events);
  SensorState state;
  bool known = false;
  ASSERT_TRUE(spool->writer->LoadSensor("s1", state, known, error)) << error;
  std::vector<std::int64_t> kept;
  for (const DeviceRow& d : state.devices) kept.push_back(d.vlan);
  // Sorted first, so the check does not depend on the order in which LoadSensor returns the
  // devices.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ((std::vector<std::int64_t>{0, 40, 4094}), kept);
}

// Files of schema 1 (every step since runs on them): their rows have no
// VLAN, which reads as none before and after the migration.
TEST_F(VlanStoreTest, RowsOfEarlierSchemasHaveNoVlan) {
  const std::string inventory = Path("inventory-v1.db");
  fs::copy_file(kFixtures / "inventory-v1.db", inventory);
  std::string error;
  {
    // A reader cannot wait for a migration: it has to serve the old file as it is and report each
    // of its rows as having no VLAN. The block closes it before the writer opens.
    auto reader = OpenInventoryReader(inventory, error);
    ASSERT_NE(nullptr, reader) << error;
    EXPECT_EQ(3u, Devices(*reader, kNoVlanId).size());
    EXPECT_EQ(0u, Devices(*reader, 40).size());
    EXPECT_EQ(9u, Events(*reader, kNoVlanId).size());
  }
  {
    // The open migrates the file, and the commit that follows can already store a VLAN.
    auto writer = OpenInventoryStore(inventory, StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    InventoryChange change;
    DeviceRow d{"fixture", "02:5C:B1:00:00:09", "M", "10.0.0.9", "eth0", 100, 100};
    d.vlan = 7;
    change.devices = {d};
    ASSERT_TRUE(writer->Commit(change, error)) << error;
    // The migration numbered the events held in the order they happened (as
    // they are on their arrival); a new one comes after them.
    EXPECT_EQ("9\n", Sql(inventory, "SELECT count(*) FROM (SELECT arrival, row_number() OVER"
                                    " (ORDER BY time, sensor, sequence) AS n FROM event)"
                                    " WHERE arrival = n"));
  }
  EXPECT_EQ(std::to_string(kSqliteSchemaVersion) + "\n", Sql(inventory, "PRAGMA user_version"));
  // The three devices from before the migration stay at 0, and the one just committed is alone in
  // VLAN 7.
  EXPECT_EQ("0|3\n7|1\n", Sql(inventory, "SELECT vlan, count(*) FROM device GROUP BY vlan"));
  // The commit held a device and no event, so the nine old events are still all there are.
  EXPECT_EQ("0|9\n", Sql(inventory, "SELECT vlan, count(*) FROM event GROUP BY vlan"));
  {
    auto writer = OpenInventoryStore(inventory, StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    InventoryChange change;
    change.events = {{1, "added", EventKind::kNew, 50, "02:5C:B1:00:00:09", "M", "10.0.0.9", "",
                      "eth0", ""}};
    ASSERT_TRUE(writer->Commit(change, error)) << error;
    // Nine events were numbered 1 to 9, so this one gets 10, although its own time is only 50:
    // arrival follows the commits.
    EXPECT_EQ("10\n", Sql(inventory, "SELECT arrival FROM event WHERE sensor = 'added'"));
  }

  const std::string spoolPath = Path("spool-v1.db");
  fs::copy_file(kFixtures / "spool-v1-pending.db", spoolPath);
  auto spool = Spool::Open(spoolPath, kDefaultSpoolLimit, error);
  ASSERT_NE(nullptr, spool) << error;
  SpoolBatch batch;
  ASSERT_TRUE(spool->reader->ReadBatch(100, batch, error)) << error;
  // The exact count also keeps the loop over the events from passing on an empty batch.
  ASSERT_EQ(9u, batch.change.events.size());
  for (const EventRow& e : batch.change.events) EXPECT_EQ(kNoVlanId, e.vlan);
  for (const DeviceRow& d : batch.change.devices) EXPECT_EQ(kNoVlanId, d.vlan);
}

// Accepted are plain decimal numbers from 1 to 4094 and the exact word "none". A sign, a leading
// zero, a space, a trailing letter or a capital is refused. So is "0", even though untagged rows
// are stored as 0: a user has to ask for them by the word.
TEST(VlanIds, ParsedFromWhatAUserTypes) {
  const struct {
    const char* text;
    std::optional<std::int64_t> id;
  } cases[] = {{"1", 1},          {"40", 40},           {"4094", 4094},       {"none", kNoVlanId},
               {"0", std::nullopt}, {"4095", std::nullopt}, {"040", std::nullopt},
               {"", std::nullopt},  {"-1", std::nullopt},   {"10a", std::nullopt},
               {"None", std::nullopt}, {" 10", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(c.id, ParseVlanId(c.text)) << c.text;
}

}  // namespace
}  // namespace quillan::inventory
