// The devices' IPv6 addresses in the stores: one row per device and address
// whose first and last seen merge, read back by MAC; carried by the spool
// for the database, folded there as the database would fold them; and none
// in a file of an earlier schema, which the writer migrates.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../support/scratch_dir.h"
#include "inventory_store.h"
#include "sql_on_file.h"
#include "spool.h"
#include "sqlite_store.h"

namespace quillan::inventory {
namespace {

namespace fs = std::filesystem;
const fs::path kFixtures = QUILLAN_FIXTURES;

// Each test in a directory of its own, removed when it ends.
class Ipv6StoreTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_ / name; }
  const quillan::test::ScratchDir dir_{
      std::string("ipv6-") + ::testing::UnitTest::GetInstance()->current_test_info()->name()};
};

constexpr char kMac[] = "02:5C:B1:00:00:01";
constexpr char kOther[] = "02:5C:B1:00:00:02";

// Two changes: the second sees one address again (earlier and later than
// the first said) and adds another.
std::vector<InventoryChange> Changes() {
  InventoryChange first, second;
  first.devices = {DeviceRow{"s1", kMac, "M", "", "eth0", 100, 300}};
  first.ipv6 = {{"s1", kMac, "fe80::1", Ipv6Scope::kLinkLocal, 200, 300},
                {"s1", kOther, "2001:db8::2", Ipv6Scope::kGlobal, 100, 100}};
  second.ipv6 = {{"s1", kMac, "fe80::1", Ipv6Scope::kLinkLocal, 150, 250},
                 {"s1", kMac, "fe80::1", Ipv6Scope::kLinkLocal, 300, 400},
                 {"s1", kMac, "2001:db8::1", Ipv6Scope::kGlobal, 500, 500}};
  return {first, second};
}

std::vector<std::string> Texts(const std::vector<Ipv6AddressRow>& rows) {
  std::vector<std::string> out;
  for (const Ipv6AddressRow& a : rows)
    out.push_back(a.mac.substr(15) + " " + a.address + " " + Ipv6ScopeName(a.scope) + " " +
                  std::to_string(a.firstSeen) + "-" + std::to_string(a.lastSeen));
  return out;
}

std::vector<std::string> Read(InventoryReader& reader, const std::string& mac) {
  std::vector<Ipv6AddressRow> rows;
  std::string error;
  EXPECT_TRUE(reader.VisitIpv6Addresses(mac, [&](const Ipv6AddressRow& a) {
    rows.push_back(a);
    return true;
  }, error)) << error;
  return Texts(rows);
}

TEST_F(Ipv6StoreTest, TheInventoryKeepsEachAddressWithItsFirstAndLastSeen) {
  std::string error;
  auto writer = OpenInventoryStore(Path("inventory.db"), StoreAccess::kWriter, error);
  ASSERT_NE(nullptr, writer) << error;
  for (const InventoryChange& change : Changes()) ASSERT_TRUE(writer->Commit(change, error)) << error;
  auto reader = OpenInventoryReader(Path("inventory.db"), error);
  ASSERT_NE(nullptr, reader) << error;
  EXPECT_EQ((std::vector<std::string>{"01 2001:db8::1 global 500-500",
                                      "01 fe80::1 link-local 150-400",
                                      "02 2001:db8::2 global 100-100"}),
            Read(*reader, ""));
  EXPECT_EQ((std::vector<std::string>{"02 2001:db8::2 global 100-100"}), Read(*reader, kOther));
  // A device heard over IPv6 alone keeps no IPv4.
  SensorState state;
  ASSERT_TRUE(writer->LoadSensor("s1", state, error)) << error;
  ASSERT_EQ(1u, state.devices.size());
  EXPECT_EQ("", state.devices[0].ip);
}

TEST_F(Ipv6StoreTest, TheSpoolCarriesTheAddressesFoldedAsTheDatabaseKeepsThem) {
  std::string error;
  auto spool = Spool::Open(Path("spool.db"), kDefaultSpoolLimit, error);
  ASSERT_NE(nullptr, spool) << error;
  for (const InventoryChange& change : Changes())
    ASSERT_TRUE(spool->writer->Append(change, error)) << error;
  SpoolBatch batch;
  ASSERT_TRUE(spool->reader->ReadBatch(100, batch, error)) << error;
  EXPECT_EQ(6u, batch.rows);
  EXPECT_EQ((std::vector<std::string>{"01 fe80::1 link-local 150-400",
                                      "02 2001:db8::2 global 100-100",
                                      "01 2001:db8::1 global 500-500"}),
            Texts(batch.change.ipv6));
  // One the database refused waits in the quarantine with its columns.
  InventoryChange refused;
  refused.ipv6 = {batch.change.ipv6[0]};
  ASSERT_TRUE(spool->reader->Quarantine(refused, 1000, "refused", error)) << error;
  std::unique_ptr<SpoolView> view = SpoolView::Open(Path("spool.db"), error);
  ASSERT_NE(nullptr, view) << error;
  EXPECT_EQ(1, view->Quarantined(error)) << error;
}

// Files of schema 1 (every step since runs on them, the last one too): a
// reader finds no addresses in them, and the writer migrates them and
// keeps addresses from then on.
TEST_F(Ipv6StoreTest, FilesOfEarlierSchemasAreMigrated) {
  const std::string inventory = Path("inventory-v1.db");
  fs::copy_file(kFixtures / "inventory-v1.db", inventory);
  std::string error;
  {
    auto reader = OpenInventoryReader(inventory, error);
    ASSERT_NE(nullptr, reader) << error;
    EXPECT_EQ(std::vector<std::string>{}, Read(*reader, ""));
  }
  {
    auto writer = OpenInventoryStore(inventory, StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    ASSERT_TRUE(writer->Commit(Changes()[0], error)) << error;
  }
  auto reader = OpenInventoryReader(inventory, error);
  ASSERT_NE(nullptr, reader) << error;
  EXPECT_EQ(2u, Read(*reader, "").size());

  const std::string spoolPath = Path("spool-v1.db");
  fs::copy_file(kFixtures / "spool-v1-pending.db", spoolPath);
  auto spool = Spool::Open(spoolPath, kDefaultSpoolLimit, error);
  ASSERT_NE(nullptr, spool) << error;
  ASSERT_TRUE(spool->writer->Append(Changes()[0], error)) << error;
  SpoolBatch batch;
  ASSERT_TRUE(spool->reader->ReadBatch(100, batch, error)) << error;
  EXPECT_EQ(9u, batch.change.events.size());
  EXPECT_EQ(2u, batch.change.ipv6.size());
}

// Files of schema 6, the one before the addresses: this version's files
// with what 7 and 8 brought taken out. Their rows are kept through the migration,
// and a spool's waiting rows are still sent.
TEST_F(Ipv6StoreTest, FilesOfSchema6AreMigratedKeepingTheirRows) {
  std::string error;
  const std::string inventory = Path("inventory-v6.db");
  {
    auto writer = OpenInventoryStore(inventory, StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    InventoryChange change;
    change.devices = {DeviceRow{"s1", kMac, "M", "10.0.0.1", "eth0", 100, 300}};
    ASSERT_TRUE(writer->Commit(change, error)) << error;
  }
  test::RunSql(inventory,
               "DROP TABLE ipv6_address; DROP TRIGGER event_arrival; DROP INDEX event_by_arrival;"
               " ALTER TABLE event DROP COLUMN arrival; PRAGMA user_version=6;");
  {
    auto reader = OpenInventoryReader(inventory, error);
    ASSERT_NE(nullptr, reader) << error;
    EXPECT_EQ(std::vector<std::string>{}, Read(*reader, ""));
  }
  {
    auto writer = OpenInventoryStore(inventory, StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    ASSERT_TRUE(writer->Commit(Changes()[1], error)) << error;
    SensorState state;
    ASSERT_TRUE(writer->LoadSensor("s1", state, error)) << error;
    ASSERT_EQ(1u, state.devices.size());
    EXPECT_EQ("10.0.0.1", state.devices[0].ip);
  }
  auto reader = OpenInventoryReader(inventory, error);
  ASSERT_NE(nullptr, reader) << error;
  EXPECT_EQ(2u, Read(*reader, kMac).size());

  const std::string spoolPath = Path("spool-v6.db");
  {
    auto spool = Spool::Open(spoolPath, kDefaultSpoolLimit, error);
    ASSERT_NE(nullptr, spool) << error;
    InventoryChange change;
    change.devices = {DeviceRow{"s1", kMac, "M", "10.0.0.1", "eth0", 100, 300}};
    ASSERT_TRUE(spool->writer->Append(change, error)) << error;
  }
  test::RunSql(spoolPath,
          "ALTER TABLE queue DROP COLUMN address; ALTER TABLE queue DROP COLUMN scope;"
          "ALTER TABLE quarantine DROP COLUMN address; ALTER TABLE quarantine DROP COLUMN scope;"
          "PRAGMA user_version=6;");
  auto spool = Spool::Open(spoolPath, kDefaultSpoolLimit, error);
  ASSERT_NE(nullptr, spool) << error;
  ASSERT_TRUE(spool->writer->Append(Changes()[1], error)) << error;
  SpoolBatch batch;
  ASSERT_TRUE(spool->reader->ReadBatch(100, batch, error)) << error;
  ASSERT_EQ(1u, batch.change.devices.size());
  EXPECT_EQ("10.0.0.1", batch.change.devices[0].ip);
  EXPECT_EQ((std::vector<std::string>{"01 fe80::1 link-local 150-400",
                                      "01 2001:db8::1 global 500-500"}),
            Texts(batch.change.ipv6));
}

}  // namespace
}  // namespace quillan::inventory
