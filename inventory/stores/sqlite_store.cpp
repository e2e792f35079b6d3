#include "sqlite_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <utility>

#include "addresses.h"
#include "schema_versions.h"
#include "sqlite_file.h"
#include "sqlite_rows.h"

namespace quillan::inventory {
namespace {

// What each version brought besides the declared columns (which come with
// their `since`, as the declared tables do): indexes, mostly.
constexpr SchemaStep kSteps[] = {
    {1, "CREATE INDEX event_by_time ON event(time, sensor, sequence);"},
    {2, ""},
    // 3: the devices' flapping count, a gone event's last-seen time (declared
    // columns); what readers filter and sort by (reader_queries.h): every
    // sortable column ends on the primary key, so a page is a walk down one index.
    {3, "CREATE INDEX device_by_model ON device(model, mac, sensor);"
     "CREATE INDEX device_by_ip ON device(ip, mac, sensor);"
     "CREATE INDEX device_by_state ON device(state, mac, sensor);"
     "CREATE INDEX device_by_sensor ON device(sensor, mac);"
     "CREATE INDEX device_by_adapter ON device(adapter, mac, sensor);"
     "CREATE INDEX device_by_first_seen ON device(first_seen, mac, sensor);"
     "CREATE INDEX device_by_last_seen ON device(last_seen, mac, sensor);"
     "CREATE INDEX event_by_kind ON event(kind, time, sensor, sequence);"
     "CREATE INDEX event_by_mac ON event(mac, time, sensor, sequence);"
     "CREATE INDEX event_by_sensor ON event(sensor, time, sequence);"},
    // 4: the sensors' heartbeats (a declared table, made with the step) and
    // counts kept by the writer, so that no reader groups millions of
    // rows: devices by (sensor, state, model), events by (sensor, kind),
    // filled here from what the file already holds. A group's row is made
    // where missing without OR IGNORE: in a trigger the writing statement's
    // own conflict rule (the upsert's) would take its place and fail.
    {4, "CREATE TABLE device_tally(sensor TEXT NOT NULL, state TEXT NOT NULL, model TEXT NOT NULL,"
     " n INTEGER NOT NULL, PRIMARY KEY(sensor, state, model)) WITHOUT ROWID;"
     "CREATE TABLE event_tally(sensor TEXT NOT NULL, kind TEXT NOT NULL, n INTEGER NOT NULL,"
     " PRIMARY KEY(sensor, kind)) WITHOUT ROWID;"
     "INSERT INTO device_tally SELECT sensor, state, model, count(*) FROM device"
     " GROUP BY sensor, state, model;"
     "INSERT INTO event_tally SELECT sensor, kind, count(*) FROM event GROUP BY sensor, kind;"
     "CREATE TRIGGER device_tally_insert AFTER INSERT ON device BEGIN"
     " INSERT INTO device_tally SELECT new.sensor, new.state, new.model, 0 WHERE NOT EXISTS"
     "  (SELECT 1 FROM device_tally"
     "   WHERE sensor = new.sensor AND state = new.state AND model = new.model);"
     " UPDATE device_tally SET n = n + 1"
     "  WHERE sensor = new.sensor AND state = new.state AND model = new.model; END;"
     "CREATE TRIGGER device_tally_delete AFTER DELETE ON device BEGIN"
     " UPDATE device_tally SET n = n - 1"
     "  WHERE sensor = old.sensor AND state = old.state AND model = old.model; END;"
     "CREATE TRIGGER device_tally_update AFTER UPDATE OF sensor, state, model ON device"
     " WHEN old.sensor IS NOT new.sensor OR old.state IS NOT new.state OR old.model IS NOT new.model"
     " BEGIN"
     " UPDATE device_tally SET n = n - 1"
     "  WHERE sensor = old.sensor AND state = old.state AND model = old.model;"
     " INSERT INTO device_tally SELECT new.sensor, new.state, new.model, 0 WHERE NOT EXISTS"
     "  (SELECT 1 FROM device_tally"
     "   WHERE sensor = new.sensor AND state = new.state AND model = new.model);"
     " UPDATE device_tally SET n = n + 1"
     "  WHERE sensor = new.sensor AND state = new.state AND model = new.model; END;"
     "CREATE TRIGGER event_tally_insert AFTER INSERT ON event BEGIN"
     " INSERT INTO event_tally SELECT new.sensor, new.kind, 0 WHERE NOT EXISTS"
     "  (SELECT 1 FROM event_tally WHERE sensor = new.sensor AND kind = new.kind);"
     " UPDATE event_tally SET n = n + 1 WHERE sensor = new.sensor AND kind = new.kind; END;"
     "CREATE TRIGGER event_tally_delete AFTER DELETE ON event BEGIN"
     " UPDATE event_tally SET n = n - 1 WHERE sensor = old.sensor AND kind = old.kind; END;"
    // A sensor's latest device, one step down an index.
     "CREATE INDEX device_by_sensor_last_seen ON device(sensor, last_seen, mac);"
    // The planner learns how the rows spread over the indexes (how few a
    // state or a search leaves): without that, it takes any equality for
    // narrow and sorts every online device.
     "ANALYZE;"},
    // 5: nothing (the number PostgreSQL's fifth step took, kept in step).
    {5, ""},
    // 6: the devices' and events' VLAN (declared columns), and the readers'
    // filter by it.
    {6, "CREATE INDEX device_by_vlan ON device(vlan, mac, sensor);"},
    // 7: the devices' IPv6 addresses (a declared table, made with the step),
    // read by MAC.
    {7, "CREATE INDEX ipv6_address_by_mac ON ipv6_address(mac, sensor, address);"},
    // 8: the events' arrival numbers (EventRow::arrival): the events held
    // already take them in the order they happened, each new one the next
    // as it is inserted. The file has one writer, whose transactions commit
    // in the order they insert.
    {8, "ALTER TABLE event ADD COLUMN arrival INTEGER;"
     "UPDATE event SET arrival = o.n FROM (SELECT sensor AS s, sequence AS q,"
     " row_number() OVER (ORDER BY time, sensor, sequence) AS n FROM event) AS o"
     " WHERE event.sensor = o.s AND event.sequence = o.q;"
     "CREATE UNIQUE INDEX event_by_arrival ON event(arrival);"
     "CREATE TRIGGER event_arrival AFTER INSERT ON event BEGIN"
     " UPDATE event SET arrival = (SELECT coalesce(max(arrival), 0) + 1 FROM event)"
     "  WHERE sensor = new.sensor AND sequence = new.sequence; END;"},
};
static_assert(OneStepPerVersion(kSteps, kSqliteInventorySchema));

// The declared tables a new file's version `version` makes, with every
// column of this build.
std::string MadeTables(int version) {
  std::string sql;
  for (const DeclaredTable which : kSqliteInventorySchema.tables)
    sql += WithTable(which, [&](const auto& t) {
      return t.since == version ? SqliteCreate(t) : std::string();
    });
  return sql;
}

std::string CreateInventory() {
  std::string sql;
  for (const SchemaStep& step : kSteps) sql += MadeTables(step.version) + step.sql + step.more;
  return sql;
}

std::string UpgradeInventory(int to) {
  std::string sql;
  for (const DeclaredTable which : kSqliteInventorySchema.tables)
    sql += WithTable(which, [&](const auto& t) { return SqliteStep(t, to); });
  const SchemaStep& step = kSteps[to - 1];
  return sql + step.sql + step.more;
}

// quillan_ip_in(ip, network, bits): whether the text address lies in the
// network; an empty or unreadable address does not.
void IpIn(sqlite3_context* context, int, sqlite3_value** values) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values[0]));
  const auto network = static_cast<std::uint32_t>(sqlite3_value_int64(values[1]));
  const int bits = sqlite3_value_int(values[2]);
  std::uint32_t address = 0;
  const std::uint32_t mask = bits <= 0 ? 0 : ~0u << (32 - bits);
  sqlite3_result_int(context, text != nullptr && Ipv4Value(text, address) &&
                                  (address & mask) == (network & mask));
}

// SQLite plans by what ANALYZE last saw of the rows; with nothing seen it
// takes any equality for narrow (`state = 'online'` is nearly every device)
// and sorts a million rows for a page. A writer looks again once the devices
// are ten times as many as then (a full look at a million devices and five
// million events takes seconds, so not at every start). The writer has
// brought the file to the schema with counts, so the devices are counted
// without reading them.
bool RefreshPlannerStatistics(sqlite3* db, std::string& error) {
  SqliteStatement sizes;
  if (!sizes.Prepare(db,
                     "SELECT (SELECT coalesce(sum(n), 0) FROM device_tally),"
                     " (SELECT coalesce(max(CAST(stat AS INTEGER)), 0) FROM sqlite_stat1"
                     "  WHERE tbl = 'device')",
                     error) ||
      sizes.Next(error) != SqliteStatement::Step::kRow)
    return false;
  const std::int64_t devices = sizes.Integer(0), seen = sizes.Integer(1);
  sizes.Reset();
  if (devices < kStatisticsFrom || devices < 10 * seen) return true;
  return ExecuteSql(db, "ANALYZE", error);
}

// The planner's statistics kept fresh by the writer as it runs, not only
// when it starts: a watcher that started on an empty file would otherwise
// leave none however many devices it wrote. PRAGMA optimize looks again at
// a table never seen or grown much since, reading at most this many rows
// of each index (milliseconds, where a full look at a million devices
// takes seconds): between commits, at most once a minute, and at close.
// The readers' page queries do not depend on the figures (reader_queries.h),
// other reads may.
constexpr int kAnalysisRows = 10000;
constexpr std::chrono::seconds kOptimizeEvery{60};

bool OptimizePlannerStatistics(sqlite3* db, std::string& error) {
  return ExecuteSql(db, "PRAGMA analysis_limit=" + std::to_string(kAnalysisRows) +
                            "; PRAGMA optimize;",
                    error);
}

const SqliteFileKind kInventoryFile{"inventory", "not an inventory", kSqliteApplicationId,
                                    kSqliteSchemaVersion, 0, 200, CreateInventory,
                                    UpgradeInventory, nullptr, true};

// The file `path` names (device and inode); none when it names none.
std::optional<std::pair<dev_t, ino_t>> FileAt(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

class SqliteStore final : public InventoryStore {
 public:
  explicit SqliteStore(std::unique_ptr<SqliteFile> file) : file_(std::move(file)) {}
  // The writer notes which file its path names, to see it removed or
  // replaced under it (rows written then would be lost with the file).
  void NoteFile() { named_ = FileAt(file_->Path()); }
  bool Moved() override { return named_ && FileAt(file_->Path()) != named_; }
  bool WriterStarted() override { return file_->LogAppeared(); }
  ~SqliteStore() override {
    std::string ignored;  // a look that fails costs a plan, not a row
    if (writer_) OptimizePlannerStatistics(file_->Db(), ignored);
    statements_.reset();
  }

  bool Prepare(StoreAccess access, std::string& error);
  bool RefreshStatistics(std::string& error) {
    writer_ = true;
    lastOptimized_ = std::chrono::steady_clock::now();
    return RefreshPlannerStatistics(file_->Db(), error) &&
           OptimizePlannerStatistics(file_->Db(), error);
  }

  bool LoadSensor(const std::string& sensor, SensorState& out, std::string& error) override;
  bool Commit(const InventoryChange& change, std::string& error) override;
  bool VisitDevices(const InventoryQuery& query, const DeviceVisitor& visit,
                    std::string& error) override {
    return Walk(statements_->devices, DeviceTable(), query, visit, error);
  }
  bool VisitEvents(const InventoryQuery& query, const EventVisitor& visit,
                   std::string& error) override {
    return Walk(statements_->events, EventTable(), query, visit, error);
  }
  bool ListDevices(const DeviceListQuery& query, const DeviceVisitor& visit,
                   std::string& error) override {
    return List(DeviceListSql(query, Dialect::kSqlite, file_->Version()), DeviceTable(), visit,
                error);
  }
  bool ListEvents(const EventListQuery& query, const EventVisitor& visit,
                  std::string& error) override {
    return List(EventListSql(query, Dialect::kSqlite, file_->Version()), EventTable(), visit,
                error);
  }
  bool Count(CountOf what, const DeviceFilter& filter, std::size_t atMost,
             std::vector<CountRow>& out, std::string& error) override;
  bool VisitHeartbeats(const std::string& sensor, const HeartbeatVisitor& visit,
                       std::string& error) override {
    if (file_->Version() < kHeartbeatsSince) return true;
    return Walk(statements_->heartbeats, HeartbeatTable(), InventoryQuery{sensor, 0}, visit,
                error);
  }
  bool VisitIpv6Addresses(const std::string& mac, const Ipv6AddressVisitor& visit,
                          std::string& error) override {
    if (file_->Version() < kIpv6Since) return true;
    return Walk(statements_->ipv6, Ipv6AddressTable(), InventoryQuery{mac, 0}, visit, error);
  }

 private:
  struct Statements {
    SqliteStatement putDevice, touch, putEvent, putHeartbeat, putIpv6;
    SqliteStatement sensorDevices, sensorSequence;
    SqliteStatement devices, events, heartbeats, ipv6;
  };

  bool Fail(std::string& error, const std::string& what) {
    error = file_->Path() + ": " + what;
    return false;
  }
  bool WriteChange(const InventoryChange& change, std::string& error);
  // Runs a reader's statement (sensor, since) and hands each row over.
  template <typename Row, typename Visit>
  bool Walk(SqliteStatement& q, const Table<Row>& table, const InventoryQuery& query,
            const Visit& visit, std::string& error) {
    q.Bind(1, query.sensor).Bind(2, std::int64_t{query.since});
    std::string why;
    SqliteStatement::Step step;
    Row row;
    while ((step = q.Next(why)) == SqliteStatement::Step::kRow) {
      if (!ReadRow(q, table, nullptr, row, why)) {
        q.Reset();
        return Fail(error, why);
      }
      if (!visit(row)) break;
    }
    if (step == SqliteStatement::Step::kFailed) why += DamageAdvice(file_->Db(), file_->Path());
    q.Reset();
    return step == SqliteStatement::Step::kFailed ? Fail(error, why) : true;
  }

  // Prepares a reader's query and binds its parameters.
  bool Start(SqliteStatement& q, const SqlQuery& query, std::string& error) {
    std::string why;
    if (!q.Prepare(file_->Db(), query.sql, why)) return Fail(error, why);
    int n = 0;
    for (const Parameter& p : query.parameters) {
      ++n;
      if (const auto* number = std::get_if<std::int64_t>(&p)) q.Bind(n, *number);
      else q.Bind(n, std::get<std::string>(p));
    }
    return true;
  }
  template <typename Row, typename Visit>
  bool List(const SqlQuery& query, const Table<Row>& table, const Visit& visit,
            std::string& error) {
    SqliteStatement q;
    std::string why;
    SqliteStatement::Step step;
    Row row;
    if (!Start(q, query, error)) return false;
    while ((step = q.Next(why)) == SqliteStatement::Step::kRow) {
      if (!ReadRow(q, table, nullptr, row, why)) return Fail(error, why);
      if (!visit(row)) return true;
    }
    return step == SqliteStatement::Step::kFailed
               ? Fail(error, why + DamageAdvice(file_->Db(), file_->Path()))
               : true;
  }

  std::unique_ptr<SqliteFile> file_;
  std::optional<std::pair<dev_t, ino_t>> named_;  // the file opened, as its path named it
  std::unique_ptr<Statements> statements_;
  bool writer_ = false;
  std::chrono::steady_clock::time_point lastOptimized_;
};

bool SqliteStore::Prepare(StoreAccess access, std::string& error) {
  statements_ = std::make_unique<Statements>();
  Statements& s = *statements_;
  const int version = file_->Version();
  const std::string devices = SqliteSelect(DeviceTable(), version);
  const std::string events = SqliteSelect(EventTable(), version);
  struct Plan {
    SqliteStatement* statement;
    std::string sql;
    bool writer;
    int since = 1;  // the schema version the statement needs
  };
  const Plan plans[] = {
      {&s.putDevice, SqlitePut(DeviceTable()), true},
      {&s.touch, "UPDATE device SET last_seen = max(last_seen, ?3) WHERE sensor = ?1 AND mac = ?2",
       true},
      {&s.putEvent, SqlitePut(EventTable()), true},
      {&s.sensorDevices, devices + " WHERE sensor = ?1", true},
      {&s.sensorSequence, "SELECT coalesce(max(sequence), 0) FROM event WHERE sensor = ?1", true},
      {&s.devices, devices + " WHERE (?1 = '' OR sensor = ?1) AND last_seen >= ?2 ORDER BY " +
                       DeviceTable().order, false},
      {&s.events, events + " WHERE (?1 = '' OR sensor = ?1) AND time >= ?2 ORDER BY " +
                      EventTable().order, false},
      {&s.putHeartbeat, SqlitePut(HeartbeatTable()), true},
      {&s.heartbeats, SqliteSelect(HeartbeatTable(), version) +
                          " WHERE (?1 = '' OR sensor = ?1) AND time >= ?2 ORDER BY " +
                          HeartbeatTable().order, false, kHeartbeatsSince},
      {&s.putIpv6, SqlitePut(Ipv6AddressTable()), true, kIpv6Since},
      // Walk binds a time beside the MAC: 0 here, read by no row.
      {&s.ipv6, SqliteSelect(Ipv6AddressTable(), version) +
                    " WHERE (?1 = '' OR mac = ?1) AND ?2 = 0 ORDER BY " + Ipv6AddressTable().order,
       false, kIpv6Since},
  };
  std::string why;
  // A write that fires the count triggers keeps a statement journal, to
  // undo the one statement alone: in memory, not a temporary file each
  // time (seven times the cost of a watcher's writes).
  if (access == StoreAccess::kWriter && !ExecuteSql(file_->Db(), "PRAGMA temp_store=MEMORY", why))
    return Fail(error, why);
  if (sqlite3_create_function_v2(file_->Db(), kSqliteIpInFunction, 3,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 IpIn, nullptr, nullptr, nullptr) != SQLITE_OK)
    return Fail(error, sqlite3_errmsg(file_->Db()));
  for (const Plan& p : plans) {
    if ((p.writer && access != StoreAccess::kWriter) || version < p.since) continue;
    if (!p.statement->Prepare(file_->Db(), p.sql, why)) return Fail(error, why);
  }
  return true;
}

bool SqliteStore::Count(CountOf what, const DeviceFilter& filter, std::size_t atMost,
                        std::vector<CountRow>& out, std::string& error) {
  out.clear();
  SqliteStatement q;
  std::string why;
  SqliteStatement::Step step;
  if (!Start(q, CountSql(what, filter, Dialect::kSqlite, file_->Version(), atMost), error))
    return false;
  while ((step = q.Next(why)) == SqliteStatement::Step::kRow)
    out.push_back({q.Text(0), static_cast<std::uint64_t>(q.Integer(1))});
  return step == SqliteStatement::Step::kFailed ? Fail(error, why) : true;
}

bool SqliteStore::LoadSensor(const std::string& sensor, SensorState& out, std::string& error) {
  Statements& s = *statements_;
  out = SensorState{};
  std::string why;
  s.sensorDevices.Bind(1, sensor);
  SqliteStatement::Step step;
  DeviceRow row;
  while ((step = s.sensorDevices.Next(why)) == SqliteStatement::Step::kRow) {
    if (!ReadRow(s.sensorDevices, DeviceTable(), nullptr, row, why)) {
      s.sensorDevices.Reset();
      return Fail(error, why);
    }
    out.devices.push_back(std::move(row));
  }
  s.sensorDevices.Reset();
  if (step == SqliteStatement::Step::kFailed) return Fail(error, why);
  s.sensorSequence.Bind(1, sensor);
  if (s.sensorSequence.Next(why) != SqliteStatement::Step::kRow) {
    s.sensorSequence.Reset();
    return Fail(error, why);
  }
  out.lastSequence = s.sensorSequence.Integer(0);
  s.sensorSequence.Reset();
  return true;
}

bool SqliteStore::WriteChange(const InventoryChange& change, std::string& error) {
  Statements& s = *statements_;
  for (const DeviceRow& d : change.devices) {
    BindRow(s.putDevice, DeviceTable(), d);
    if (!s.putDevice.Run(error)) return false;
  }
  for (const LastSeenTouch& t : change.touches)
    if (!s.touch.Bind(1, t.sensor).Bind(2, t.mac).Bind(3, std::int64_t{t.lastSeen}).Run(error))
      return false;
  for (const EventRow& e : change.events) {
    BindRow(s.putEvent, EventTable(), e);
    if (!s.putEvent.Run(error)) return false;
  }
  for (const HeartbeatRow& h : change.heartbeats) {
    BindRow(s.putHeartbeat, HeartbeatTable(), h);
    if (!s.putHeartbeat.Run(error)) return false;
  }
  for (const Ipv6AddressRow& a : change.ipv6) {
    BindRow(s.putIpv6, Ipv6AddressTable(), a);
    if (!s.putIpv6.Run(error)) return false;
  }
  return true;
}

bool SqliteStore::Commit(const InventoryChange& change, std::string& error) {
  if (change.Empty()) return true;
  if (named_ && FileAt(file_->Path()) != named_)
    return Fail(error, "cannot write: the file was removed or replaced while the watcher wrote "
                       "it (the path no longer names the open file); nothing more is written "
                       "to it");
  SqliteTransaction transaction(file_->Db());
  std::string why;
  if (!(transaction.Begin(why) && WriteChange(change, why) && transaction.Commit(why)))
    return Fail(error, "cannot write: " + why + DamageAdvice(file_->Db(), file_->Path()));
  const auto now = std::chrono::steady_clock::now();
  if (writer_ && now - lastOptimized_ >= kOptimizeEvery) {
    lastOptimized_ = now;
    // The rows are committed whatever the look gives.
    OptimizePlannerStatistics(file_->Db(), why);
  }
  return true;
}

}  // namespace

std::unique_ptr<InventoryStore> OpenSqliteStore(const std::string& path, StoreAccess access,
                                                std::string& error) {
  auto file = SqliteFile::Open(path, kInventoryFile,
                               access == StoreAccess::kWriter ? FileRole::kWriter : FileRole::kReader,
                               error);
  if (file == nullptr) return nullptr;
  auto store = std::make_unique<SqliteStore>(std::move(file));
  if (!store->Prepare(access, error)) return nullptr;
  std::string why;
  if (access == StoreAccess::kWriter && !store->RefreshStatistics(why)) {
    error = path + ": " + why;
    return nullptr;
  }
  store->NoteFile();
  return store;
}

}  // namespace quillan::inventory
