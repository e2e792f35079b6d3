#include "sqlite_store.h"

#include "sqlite_file.h"
#include "sqlite_rows.h"

namespace quillan::inventory {
namespace {

// What each version brought besides the declared columns (which come with
// their `since`): indexes, mostly. [0] is the first version's.
const char* const kExtraSteps[] = {
    "CREATE INDEX event_by_time ON event(time, sensor, sequence);",
    "",
    "",  // 3: the devices' flapping count, a gone event's last-seen time
};
static_assert(std::size(kExtraSteps) == kSqliteSchemaVersion);

std::string CreateInventory() {
  std::string sql = SqliteCreate(DeviceTable()) + SqliteCreate(EventTable());
  for (const char* step : kExtraSteps) sql += step;
  return sql;
}

std::string UpgradeInventory(int to) {
  return SqliteAddColumns(DeviceTable(), to) + SqliteAddColumns(EventTable(), to) +
         kExtraSteps[to - 1];
}

const SqliteFileKind kInventoryFile{"inventory", "not an inventory", kSqliteApplicationId,
                                    kSqliteSchemaVersion, 0, 200, CreateInventory,
                                    UpgradeInventory};

class SqliteStore final : public InventoryStore {
 public:
  explicit SqliteStore(std::unique_ptr<SqliteFile> file) : file_(std::move(file)) {}
  ~SqliteStore() override { statements_.reset(); }

  bool Prepare(StoreAccess access, std::string& error);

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

 private:
  struct Statements {
    SqliteStatement putDevice, touch, putEvent;
    SqliteStatement sensorDevices, sensorSequence;
    SqliteStatement devices, events;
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

  std::unique_ptr<SqliteFile> file_;
  std::unique_ptr<Statements> statements_;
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
  };
  std::string why;
  for (const Plan& p : plans) {
    if (p.writer && access != StoreAccess::kWriter) continue;
    if (!p.statement->Prepare(file_->Db(), p.sql, why)) return Fail(error, why);
  }
  return true;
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
  return true;
}

bool SqliteStore::Commit(const InventoryChange& change, std::string& error) {
  if (change.Empty()) return true;
  SqliteTransaction transaction(file_->Db());
  std::string why;
  if (transaction.Begin(why) && WriteChange(change, why) && transaction.Commit(why)) return true;
  return Fail(error, "cannot write: " + why + DamageAdvice(file_->Db(), file_->Path()));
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
  return store;
}

}  // namespace quillan::inventory
