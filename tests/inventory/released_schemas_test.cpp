// Every schema version a store was ever written in (schema_versions.h),
// from a fixture of that version (tests/inventory/schemas: the SQL its build
// made a new store with, and a few rows as it wrote them), opened by this
// build as the watcher opens it: brought to the current version with every
// row and value kept, later columns holding their declared fill, and written
// to afterwards. A store newer than this build is refused, left as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "postgres_schema.h"
#include "postgres_server.h"
#include "postgres_store.h"
#include "reader_cases.h"
#include "row_declaration.h"
#include "schema_versions.h"
#include "scratch_dir.h"
#include "spool.h"
#include "spool_counts.h"
#include "sqlite_store.h"

namespace quillan::inventory {
namespace {

// Loads the SQL of each written schema version into a PostgreSQL server or a SQLite file, opens it
// with the current store code and compares whole rows with ones built here. The expected rows
// start from the constants below, AsOf ages them to the fixture's version, and Shown turns them
// into text that names each column. An upgraded store is read, given the change from NextChange
// and read again, so a schema that reads well but no longer takes writes fails too. A second suite
// raises a current fixture's version by one and expects the open to be refused, with the version
// and the device count unchanged.
const std::string kSchemas = QUILLAN_SCHEMAS;

// The story every fixture holds, as far as its version had columns for it.
const DeviceRow kFlapper{"fixture", "02:5C:B1:44:02:00", "VB85LT", "10.0.0.8", "eth1",
                         1765850655113, 1765850656486, DeviceState::kOnline, 2, 40};
// These values are also in the fixtures' SQL, so a change here needs the same change there. The
// last sighting, 1765850658496, comes back as silentSince of the gone event, which follows 504 ms
// later.
const DeviceRow kGone{"fixture", "02:5C:B1:20:05:00", "RG73", "10.0.0.21", "eth0",
                      1765850655453, 1765850658496, DeviceState::kGone, 0, 0};

std::vector<EventRow> StoryEvents(int version) {
  const auto event = [](std::int64_t sequence, EventKind kind, Millis time, const DeviceRow& d,
                        const char* ip, const char* adapter) {
    EventRow e{sequence, "fixture", kind, time, d.mac, d.model, ip, "", adapter, ""};
    e.vlan = d.vlan;
    return e;
  };
  std::vector<EventRow> events{
      event(1, EventKind::kNew, 1765850655113, kFlapper, "10.0.0.7", "eth0"),
      event(2, EventKind::kNew, 1765850655453, kGone, "10.0.0.20", "eth0"),
      event(3, EventKind::kIpChanged, 1765850656143, kFlapper, "10.0.0.8", "eth0"),
      event(4, EventKind::kMoved, 1765850656486, kFlapper, "10.0.0.8", "eth1"),
      event(5, EventKind::kIpConflict, 1765850657000, kGone, "10.0.0.8", "eth0"),
      event(6, EventKind::kGone, 1765850659000, kGone, "10.0.0.21", "eth0"),
  };
  // These are fields that only some kinds of events carry. They are set before the list is cut to
  // the version, since with four events left events[4] and events[5] would be out of range.
  events[2].oldIp = "10.0.0.7";
  events[3].oldAdapter = "eth0";
  events[4].otherMac = kFlapper.mac;
  events[5].silentSince = kGone.lastSeen;
  // Version 1 knew four kinds of events; ip-conflict came with 2, gone with 3.
  events.resize(version == 1 ? 4 : version == 2 ? 5 : 6);
  return events;
}

const HeartbeatRow kHeartbeat{"fixture", 1765850660000, 1765850650000, true, "eth0 eth1", "",
                              120, 3, 6, 0, 0, ""};
// The address is the one the flapper's MAC gives by EUI-64: 02:5C:B1:44:02:00 gets ff:fe in its
// middle and its first byte turns from 02 to 00, which reads 5c:b1ff:fe44:200 after the prefix.
const Ipv6AddressRow kAddress{"fixture", kFlapper.mac, "fe80::5c:b1ff:fe44:200",
                              Ipv6Scope::kLinkLocal, 1765850655113, 1765850656486};

// The row as a store of `version` holds it: a column that came later holds
// what the declaration fills older rows with.
template <typename Row>
Row AsOf(const Table<Row>& table, Row row, int version) {
  for (const Field<Row>& f : table.fields) {
    // A column the version already had keeps the value of the row passed in.
    if (f.since <= version) continue;
    const std::string fill = f.fill;
    Cell cell;
    // The fill is written as an SQL literal and must not be empty. A quoted one loses its quotes,
    // so 'abc', five characters long, gives the three in the middle and '' gives empty text; an
    // unquoted one is read as a number.
    if (fill.front() == '\'') cell.text = fill.substr(1, fill.size() - 2);
    else cell.number = std::stoll(fill);
    std::string why;
    EXPECT_TRUE(f.set(row, cell, why)) << f.name << ": " << why;
  }
  return row;
}

// Every declared column of the row, named, for comparing whole rows.
template <typename Row>
std::string Shown(const Table<Row>& table, const Row& row) {
  // Naming each value lets a failed comparison show which column differs, not just that the rows
  // do.
  std::string text;
  for (const Field<Row>& f : table.fields) {
    const Value v = f.get(row);
    text += std::string(f.name) + "=";
    if (const auto* n = std::get_if<std::int64_t>(&v)) text += std::to_string(*n);
    else text += std::string(std::get<std::string_view>(v));
    text += " ";
  }
  return text;
}

template <typename Row>
std::vector<std::string> Shown(const Table<Row>& table, const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(Shown(table, r));
  return out;
}

// The order matters to callers: 02:5C:B1:20 sorts before 02:5C:B1:44, so the gone device is at
// index 0 and the flapper at index 1, where ExpectStoryKeptAndWritable replaces it.
std::vector<std::string> ExpectedDevices(int version) {
  // Readers list devices by MAC.
  return {Shown(DeviceTable(), AsOf(DeviceTable(), kGone, version)),
          Shown(DeviceTable(), AsOf(DeviceTable(), kFlapper, version))};
}

std::vector<std::string> ExpectedEvents(int version) {
  std::vector<EventRow> events = StoryEvents(version);
  for (EventRow& e : events) e = AsOf(EventTable(), e, version);
  return Shown(EventTable(), events);
}

std::string FileText(const std::string& path) {
  std::ifstream in(path);
  // A missing fixture is recorded here and gives empty text, on which the tests then stop.
  EXPECT_TRUE(in.good()) << "no fixture " << path;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Fixture(const StoreSchema& store, int version) {
  return kSchemas + "/" + store.what + "-v" + std::to_string(version) + ".sql";
}

// Runs SQL on a file behind the stores' back; the first column of the last
// row, or what failed.
std::string RunOnFile(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string last;
  char* message = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The callback runs once per row and overwrites the text, so the last row wins; a null value
  // gives empty text. SQL that returns no rows leaves it empty too, which is how the tests tell
  // that a fixture loaded without error.
  const int rc = sqlite3_exec(db, sql.c_str(), [](void* out, int n, char** values, char**) {
    *static_cast<std::string*>(out) = n > 0 && values[0] ? values[0] : "";
    return 0;
  }, &last, &message);
  // An error replaces any value already read, so it cannot pass for the expected answer.
  if (rc != SQLITE_OK) last = std::string("failed: ") + (message ? message : "?");
  // SQLite allocated the message, so it has to be released with SQLite's own function, which
  // accepts null.
  sqlite3_free(message);
  sqlite3_close(db);
  return last;
}

// What a store reads back of the story, and the write after it.
struct Reading {
  std::vector<std::string> devices, events, heartbeats, addresses;
  // Arrival numbers are kept apart because the expected events are built without any; they are
  // checked by their order instead.
  std::vector<std::int64_t> arrivals;
};

Reading Read(InventoryReader& store) {
  Reading r;
  std::string error;
  // The callbacks return true to go on to the next row. Rows are turned into text at once, so
  // nothing of a row is held after its callback ends.
  EXPECT_TRUE(store.VisitDevices({}, [&](const DeviceRow& d) {
    r.devices.push_back(Shown(DeviceTable(), d));
    return true;
  }, error)) << error;
  EXPECT_TRUE(store.VisitEvents({}, [&](const EventRow& e) {
    r.events.push_back(Shown(EventTable(), e));
    r.arrivals.push_back(e.arrival);
    return true;
  }, error)) << error;
  EXPECT_TRUE(store.VisitHeartbeats("", [&](const HeartbeatRow& h) {
    r.heartbeats.push_back(Shown(HeartbeatTable(), h));
    return true;
  }, error)) << error;
  EXPECT_TRUE(store.VisitIpv6Addresses("", [&](const Ipv6AddressRow& a) {
    r.addresses.push_back(Shown(Ipv6AddressTable(), a));
    return true;
  }, error)) << error;
  return r;
}

// The flapper seen again with a new address, a new event after the story's,
// its IPv6 address again and a heartbeat: what a watcher writes next.
InventoryChange NextChange(int version) {
  InventoryChange change;
  // Starting from the aged row keeps the columns the upgrade filled in at their fill, so the write
  // changes no more than the address and the last sighting.
  DeviceRow seen = AsOf(DeviceTable(), kFlapper, version);
  seen.ip = "10.0.0.9";
  seen.lastSeen = 1765850670000;
  change.devices = {seen};
  // The sequence follows the last one of that version's story: 5 after the four events of version
  // 1, 7 after the six of version 3.
  EventRow e{StoryEvents(version).back().sequence + 1, "fixture", EventKind::kIpChanged,
             1765850670000, seen.mac, seen.model, seen.ip, "10.0.0.8", seen.adapter, ""};
  e.vlan = seen.vlan;
  change.events = {e};
  change.ipv6 = {kAddress};
  change.ipv6[0].lastSeen = 1765850670000;
  HeartbeatRow beat = kHeartbeat;
  beat.time = 1765850670000;
  change.heartbeats = {beat};
  return change;
}

// The story of `version` read back from a store brought to this build's
// schema, then the next change written and read back.
void ExpectStoryKeptAndWritable(InventoryStore& store, int version) {
  const Reading before = Read(store);
  EXPECT_EQ(ExpectedDevices(version), before.devices);
  EXPECT_EQ(ExpectedEvents(version), before.events);
  // The events held take arrival numbers in the order they happened.
  std::vector<std::int64_t> arrivals;
  // For version 1 this is 1, 2, 3, 4.
  for (std::size_t i = 1; i <= before.events.size(); ++i) arrivals.push_back(i);
  EXPECT_EQ(arrivals, before.arrivals);
  // A table that came later than the fixture has to be readable after the upgrade, but empty.
  EXPECT_EQ(version >= kHeartbeatsSince
                ? std::vector<std::string>{Shown(HeartbeatTable(), kHeartbeat)}
                : std::vector<std::string>{},
            before.heartbeats);
  EXPECT_EQ(version >= kIpv6Since ? std::vector<std::string>{Shown(Ipv6AddressTable(), kAddress)}
                                  : std::vector<std::string>{},
            before.addresses);
  SensorState state;
  std::string error;
  ASSERT_TRUE(store.LoadSensor("fixture", state, error)) << error;
  // The last sequence is what a watcher numbers its next event from. Had the upgrade lost it, the
  // event from NextChange could collide with one already held.
  EXPECT_EQ(StoryEvents(version).back().sequence, state.lastSequence);
  EXPECT_EQ(2u, state.devices.size());
  test::ExpectCountsMatchRows(store);

  const InventoryChange next = NextChange(version);
  ASSERT_TRUE(store.Commit(next, error)) << error;
  const Reading after = Read(store);
  std::vector<std::string> devices = ExpectedDevices(version);
  DeviceRow merged = next.devices[0];
  // A later sighting leaves the time of the first one alone.
  merged.firstSeen = kFlapper.firstSeen;
  devices[1] = Shown(DeviceTable(), merged);
  EXPECT_EQ(devices, after.devices);
  std::vector<std::string> events = ExpectedEvents(version);
  events.push_back(Shown(EventTable(), next.events[0]));
  EXPECT_EQ(events, after.events);
  // back() on an empty list is undefined, so an empty read has to stop here.
  ASSERT_FALSE(after.arrivals.empty());
  // The new event takes the next arrival number, so the last number equals the count: 5 for
  // version 1.
  EXPECT_EQ(static_cast<std::int64_t>(events.size()), after.arrivals.back());
  Ipv6AddressRow address = kAddress;
  address.lastSeen = next.ipv6[0].lastSeen;
  // No version is asked about here, because after the write every store holds one address and one
  // heartbeat. Where the fixture already had them, the new ones have to replace the old rather
  // than stand beside them.
  EXPECT_EQ(std::vector<std::string>{Shown(Ipv6AddressTable(), address)}, after.addresses);
  EXPECT_EQ(std::vector<std::string>{Shown(HeartbeatTable(), next.heartbeats[0])},
            after.heartbeats);
  test::ExpectCountsMatchRows(store);
}

struct Case {
  // Points at the schema object itself, since the tests choose how to open a store by comparing
  // this address with those of the known schemas.
  const StoreSchema* store;
  int version;
};

// gtest finds this by its name and prints the case with it; otherwise it would print the raw bytes
// of the struct, pointer included.
void PrintTo(const Case& c, std::ostream* out) { *out << c.store->what << " v" << c.version; }

// Cases come from the schemas' own list of written versions, so a version added there gets a case
// at once, and that case fails until its fixture exists.
std::vector<Case> EveryWrittenVersion() {
  std::vector<Case> cases;
  for (const StoreSchema* store : kStoreSchemas)
    for (int version = 1; version <= store->current; ++version)
      if (store->Written(version)) cases.push_back({store, version});
  return cases;
}

class ReleasedSchema : public ::testing::TestWithParam<Case> {
 protected:
  quillan::test::ScratchDir dir_{"released-schema-" + std::string(GetParam().store->what) + "-" +
                        std::to_string(GetParam().version)};
};

void CheckSqliteInventory(const std::string& path, int version) {
  std::string error;
  auto store = OpenInventoryStore(path, StoreAccess::kWriter, error);
  ASSERT_NE(nullptr, store) << error;
  // Read through a separate connection, so this is the version stored in the file and not one the
  // open store remembers.
  EXPECT_EQ(std::to_string(kSqliteSchemaVersion), RunOnFile(path, "PRAGMA user_version"));
  ExpectStoryKeptAndWritable(*store, version);
  // SQLite answers with the single row "ok" when it finds nothing wrong and with descriptions of
  // the damage otherwise. It runs last, to cover the upgrade and the write together.
  EXPECT_EQ("ok", RunOnFile(path, "PRAGMA integrity_check"));
}

void CheckSpool(const std::string& path, int version) {
  std::string error;
  auto spool = Spool::Open(path, kDefaultSpoolLimit, error);
  ASSERT_NE(nullptr, spool) << error;
  EXPECT_EQ(std::to_string(kSpoolSchema.current), RunOnFile(path, "PRAGMA user_version"));
  // Everything waiting is still there to be sent, in its order.
  SpoolBatch batch;
  ASSERT_TRUE(spool->reader->ReadBatch(100, batch, error)) << error;
  EXPECT_EQ(ExpectedEvents(version), Shown(EventTable(), batch.change.events));
  // The flapper comes first here, unlike in ExpectedDevices, because the spool does not hand
  // devices out by MAC.
  EXPECT_EQ((std::vector<std::string>{Shown(DeviceTable(), AsOf(DeviceTable(), kFlapper, version)),
                                      Shown(DeviceTable(), AsOf(DeviceTable(), kGone, version))}),
            Shown(DeviceTable(), batch.change.devices));
  ASSERT_EQ(1u, batch.change.touches.size());
  // This MAC belongs to neither device of the story, so the update has to survive without a device
  // row beside it.
  EXPECT_EQ("02:5C:B1:3A:0F:FF", batch.change.touches[0].mac);
  EXPECT_EQ(1765850657777, batch.change.touches[0].lastSeen);
  EXPECT_EQ(version >= kIpv6Since ? std::vector<std::string>{Shown(Ipv6AddressTable(), kAddress)}
                                  : std::vector<std::string>{},
            Shown(Ipv6AddressTable(), batch.change.ipv6));
  SensorState state;
  bool known = false;
  ASSERT_TRUE(spool->writer->LoadSensor("fixture", state, known, error)) << error;
  // The spool's LoadSensor also reports whether it knows the sensor; without this check, an empty
  // state for an unknown one could be taken for a loss of rows.
  EXPECT_TRUE(known);
  EXPECT_EQ(StoryEvents(version).back().sequence, state.lastSequence);
  EXPECT_EQ(2u, state.devices.size());
  EXPECT_EQ((SpoolLosses{5, 0, 0}), spool->writer->Losses());
  // The fixtures hold one quarantined entry from version 2 on.
  EXPECT_EQ(version >= 2 ? 1 : 0, SpoolQuarantined(*spool));
  std::vector<HeartbeatRow> beats;
  ASSERT_TRUE(spool->reader->Heartbeats(beats, error)) << error;
  HeartbeatRow waiting = kHeartbeat;
  // The heartbeat waiting in the spool fixtures differs from kHeartbeat in this one field.
  waiting.spoolBacklog = 7;
  EXPECT_EQ(version >= kHeartbeatsSince
                ? std::vector<std::string>{Shown(HeartbeatTable(), waiting)}
                : std::vector<std::string>{},
            Shown(HeartbeatTable(), beats));

  // The watcher goes on appending after what waited.
  const InventoryChange next = NextChange(version);
  ASSERT_TRUE(spool->writer->Append(next, error)) << error;
  // Reading does not remove what it returns, so the second batch holds the story and the new
  // event, five events for version 1. The limit of 100 is well above that, so one batch takes
  // everything.
  ASSERT_TRUE(spool->reader->ReadBatch(100, batch, error)) << error;
  ASSERT_FALSE(batch.change.events.empty());
  EXPECT_EQ(Shown(EventTable(), next.events[0]), Shown(EventTable(), batch.change.events.back()));
  EXPECT_EQ(StoryEvents(version).size() + 1, batch.change.events.size());
}

TEST_P(ReleasedSchema, IsBroughtUpToDateKeepingEveryRowAndTakesNewWrites) {
  const auto [store, version] = GetParam();
  const std::string sql = FileText(Fixture(*store, version));
  ASSERT_FALSE(sql.empty());
  if (store == &kPostgresSchema) {
    quillan::test::PostgresServer server;
    // libpq looks up the password in the file this variable names, both in psql and in the store
    // opened below, so it has to be set before either connects.
    setenv("PGPASSFILE", server.PassFile().c_str(), 1);
    // Without ON_ERROR_STOP psql goes on after a failed statement and still exits with 0, and a
    // half-loaded fixture would pass the check below. -X keeps a user's own psql settings out.
    const quillan::test::ProcessResult load = quillan::test::RunProcess(
        {"/usr/bin/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", server.Uri(), "-f",
         Fixture(*store, version)});
    ASSERT_EQ(0, load.exitCode) << load.err;
    std::string error;
    auto writer = OpenPostgresStore(server.Uri(), StoreAccess::kWriter, error);
    ASSERT_NE(nullptr, writer) << error;
    EXPECT_EQ(std::to_string(kPostgresSchemaVersion) + "\n",
              server.Query("SELECT max(version) FROM quillan_schema"));
    ExpectStoryKeptAndWritable(*writer, version);
    // The tables of the store's own keep theirs.
    if (version >= 3) {
      // By now the store has been upgraded and written to, so these rows have to outlast both.
      EXPECT_EQ("fixture|0123456789abcdef\n",
                server.Query("SELECT sensor, holder FROM quillan_sensor_claims"));
      EXPECT_EQ("fixture|2|5|1\n", server.Query("SELECT sensor, events, last_seen_updates, "
                                                "device_changes FROM quillan_spool_gaps"));
    }
    return;
  }
  const std::string path = dir_ / "store.db";
  ASSERT_EQ("", RunOnFile(path, sql));
  if (store == &kSpoolSchema) CheckSpool(path, version);
  else CheckSqliteInventory(path, version);
}

// gtest allows only letters, digits and underscores in these names, so a store's what has to keep
// to them as well.
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.store->what) + "_v" + std::to_string(info.param.version);
}

INSTANTIATE_TEST_SUITE_P(EveryWrittenVersion, ReleasedSchema,
                         ::testing::ValuesIn(EveryWrittenVersion()), CaseName);

// A store one version past this build's, made from the current fixture: the
// watcher's open refuses it, saying so, and leaves it as it was.
class NewerSchema : public ::testing::TestWithParam<const StoreSchema*> {
 protected:
  quillan::test::ScratchDir dir_{"newer-schema-" + std::string(GetParam()->what)};
};

TEST_P(NewerSchema, IsRefusedAndLeftAsItWas) {
  const StoreSchema& store = *GetParam();
  const int newer = store.current + 1;
  const std::string sql = FileText(Fixture(store, store.current));
  ASSERT_FALSE(sql.empty());
  std::string error;
  // The parenthesis is left open on purpose: the PostgreSQL check needs the message only up to the
  // number, while the SQLite one adds the version this build knows and the closing parenthesis.
  const std::string says = "written by a newer version of quillan (schema " +
                           std::to_string(newer);
  if (&store == &kPostgresSchema) {
    quillan::test::PostgresServer server;
    setenv("PGPASSFILE", server.PassFile().c_str(), 1);
    const quillan::test::ProcessResult load = quillan::test::RunProcess(
        {"/usr/bin/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", server.Uri(), "-f",
         Fixture(store, store.current)});
    ASSERT_EQ(0, load.exitCode) << load.err;
    server.Query("UPDATE quillan_schema SET version = " + std::to_string(newer));
    EXPECT_EQ(nullptr, OpenPostgresStore(server.Uri(), StoreAccess::kWriter, error));
    EXPECT_NE(std::string::npos, error.find(says)) << error;
    // The version has to stay at the newer number and both devices have to be there, which shows
    // that the refused open neither set the version back nor dropped rows.
    EXPECT_EQ(std::to_string(newer) + "|2\n",
              server.Query("SELECT (SELECT max(version) FROM quillan_schema),"
                           " (SELECT count(*) FROM quillan_devices)"));
    return;
  }
  const std::string path = dir_ / "store.db";
  ASSERT_EQ("", RunOnFile(path, sql + "PRAGMA user_version=" + std::to_string(newer) + ";"));
  if (&store == &kSpoolSchema)
    EXPECT_EQ(nullptr, Spool::Open(path, kDefaultSpoolLimit, error));
  else
    EXPECT_EQ(nullptr, OpenInventoryStore(path, StoreAccess::kWriter, error));
  EXPECT_NE(std::string::npos, error.find(says + ", this one knows " +
                                          std::to_string(store.current) + ")"))
      << error;
  // The file is read again after the refused open, since an open that wrote first and refused
  // later would show here.
  EXPECT_EQ(std::to_string(newer), RunOnFile(path, "PRAGMA user_version"));
  EXPECT_EQ("2", RunOnFile(path, "SELECT count(*) FROM device"));
}

INSTANTIATE_TEST_SUITE_P(EveryStore, NewerSchema, ::testing::ValuesIn(kStoreSchemas),
                         [](const ::testing::TestParamInfo<const StoreSchema*>& info) {
                           return std::string(info.param->what);
                         });

}  // namespace
}  // namespace quillan::inventory
