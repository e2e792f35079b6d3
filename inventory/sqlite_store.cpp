#include "sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "sqlite_statement.h"

namespace quillan::inventory {
namespace {

// kMigrations[v] brings a file of version v to version v + 1; a later
// version appends its step and raises kSqliteSchemaVersion.
constexpr const char* kMigrations[] = {
    "CREATE TABLE device("
    " mac TEXT NOT NULL, sensor TEXT NOT NULL, model TEXT NOT NULL, ip TEXT NOT NULL,"
    " adapter TEXT NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,"
    " PRIMARY KEY(mac, sensor)) WITHOUT ROWID;"
    "CREATE TABLE event("
    " sensor TEXT NOT NULL, sequence INTEGER NOT NULL, kind TEXT NOT NULL,"
    " time INTEGER NOT NULL, mac TEXT NOT NULL, model TEXT NOT NULL, ip TEXT NOT NULL,"
    " old_ip TEXT NOT NULL, adapter TEXT NOT NULL, old_adapter TEXT NOT NULL,"
    " PRIMARY KEY(sensor, sequence)) WITHOUT ROWID;"
    "CREATE INDEX event_by_time ON event(time, sensor, sequence);",
};
static_assert(std::size(kMigrations) == kSqliteSchemaVersion);

constexpr const char kDeviceColumns[] =
    "sensor, mac, model, ip, adapter, first_seen, last_seen";
constexpr const char kEventColumns[] =
    "sequence, sensor, kind, time, mac, model, ip, old_ip, adapter, old_adapter";

struct Connection {
  sqlite3* db = nullptr;
  ~Connection() { sqlite3_close_v2(db); }
};

DeviceRow ReadDevice(const SqliteStatement& s) {
  return DeviceRow{s.Text(0), s.Text(1), s.Text(2), s.Text(3),
                   s.Text(4), s.Integer(5), s.Integer(6)};
}

EventRow ReadEvent(const SqliteStatement& s) {
  EventRow e;
  e.sequence = s.Integer(0);
  e.sensor = s.Text(1);
  e.kind = EventKindFromName(s.Text(2)).value_or(EventKind::kNew);
  e.time = s.Integer(3);
  e.mac = s.Text(4);
  e.model = s.Text(5);
  e.ip = s.Text(6);
  e.oldIp = s.Text(7);
  e.adapter = s.Text(8);
  e.oldAdapter = s.Text(9);
  return e;
}

class SqliteStore final : public InventoryStore {
 public:
  SqliteStore(const std::string& path, StoreAccess access) : path_(path), access_(access) {}
  ~SqliteStore() override {
    // SQLite's own locks are POSIX locks of this process: the writer's mark
    // is let go only once the connection is closed.
    statements_.reset();
    sqlite3_close_v2(connection_.db);
    connection_.db = nullptr;
    if (holdFd_ >= 0) close(holdFd_);
  }

  bool Open(std::string& error);

  bool LoadSensor(const std::string& sensor, SensorState& out, std::string& error) override;
  bool Commit(const InventoryChange& change, std::string& error) override;
  bool VisitDevices(const InventoryQuery& query, const DeviceVisitor& visit,
                    std::string& error) override;
  bool VisitEvents(const InventoryQuery& query, const EventVisitor& visit,
                   std::string& error) override;

 private:
  struct Statements {
    SqliteStatement begin, commit, rollback;
    SqliteStatement putDevice, touch, putEvent;
    SqliteStatement sensorDevices, sensorSequence;
    SqliteStatement devices, events;
  };

  bool Fail(std::string& error, const std::string& what) {
    error = path_ + ": " + what;
    return false;
  }
  bool HoldAsWriter(std::string& error);
  bool CheckFile(int& version, std::string& error);
  bool Migrate(int from, std::string& error);
  bool PrepareAll(std::string& error);
  bool WriteChange(const InventoryChange& change, std::string& error);
  // Runs a reader's statement (sensor, since) and hands each row over.
  template <typename Read, typename Visit>
  bool Walk(SqliteStatement& q, const InventoryQuery& query, Read read, const Visit& visit,
            std::string& error) {
    q.Bind(1, query.sensor);
    q.Bind(2, query.since);
    std::string why;
    SqliteStatement::Step step;
    while ((step = q.Next(why)) == SqliteStatement::Step::kRow)
      if (!visit(read(q))) break;
    q.Reset();
    return step == SqliteStatement::Step::kFailed ? Fail(error, why) : true;
  }

  std::string path_;
  StoreAccess access_;
  Connection connection_;
  int holdFd_ = -1;
  std::unique_ptr<Statements> statements_;
};

// One writer per file: the watcher marks the file with an advisory lock of
// its own kind (flock), which SQLite's POSIX locks do not see, and which the
// kernel lets go when the process ends, however it ends.
bool SqliteStore::HoldAsWriter(std::string& error) {
  holdFd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (holdFd_ < 0) return Fail(error, std::strerror(errno));
  if (flock(holdFd_, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return Fail(error, "another watcher holds this inventory");
  return Fail(error, std::strerror(errno));
}

// Reads without writing: a file that is refused stays as it was.
bool SqliteStore::CheckFile(int& version, std::string& error) {
  SqliteStatement read;
  std::string why;
  if (!read.Prepare(connection_.db,
                    "SELECT (SELECT application_id FROM pragma_application_id),"
                    " (SELECT user_version FROM pragma_user_version),"
                    " (SELECT count(*) FROM sqlite_schema)",
                    why) ||
      read.Next(why) != SqliteStatement::Step::kRow) {
    const int code = sqlite3_errcode(connection_.db);
    if (code == SQLITE_NOTADB) return Fail(error, "not an inventory (not an SQLite database)");
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
      return Fail(error, "the database is held by another program");
    return Fail(error, why);
  }
  const std::int64_t appId = read.Integer(0);
  version = static_cast<int>(read.Integer(1));
  const std::int64_t objects = read.Integer(2);
  if (appId == 0 && version == 0 && objects == 0) {
    if (access_ == StoreAccess::kReader) return Fail(error, "no inventory here yet");
    return true;  // empty: this writer makes it
  }
  if (appId != kSqliteApplicationId) return Fail(error, "not an inventory (another program's database)");
  if (version > kSqliteSchemaVersion)
    return Fail(error, "written by a newer version of quillan (schema " + std::to_string(version) +
                           ", this one knows " + std::to_string(kSqliteSchemaVersion) + ")");
  if (version < kSqliteSchemaVersion && access_ == StoreAccess::kReader)
    return Fail(error, "an older schema (" + std::to_string(version) +
                           "); a watcher brings it up to date");
  return true;
}

bool SqliteStore::Migrate(int from, std::string& error) {
  std::string why;
  if (!ExecuteSql(connection_.db, "BEGIN IMMEDIATE", why)) return Fail(error, why);
  bool ok = true;
  for (int v = from; ok && v < kSqliteSchemaVersion; ++v)
    ok = ExecuteSql(connection_.db, kMigrations[v], why);
  const std::string stamp = "PRAGMA application_id=" + std::to_string(kSqliteApplicationId) +
                            "; PRAGMA user_version=" + std::to_string(kSqliteSchemaVersion);
  if (ok) ok = ExecuteSql(connection_.db, stamp.c_str(), why);
  if (ok) ok = ExecuteSql(connection_.db, "COMMIT", why);
  if (ok) return true;
  std::string ignored;
  ExecuteSql(connection_.db, "ROLLBACK", ignored);
  return Fail(error, "cannot bring the schema up to date: " + why);
}

bool SqliteStore::PrepareAll(std::string& error) {
  statements_ = std::make_unique<Statements>();
  Statements& s = *statements_;
  const std::string devices = std::string("SELECT ") + kDeviceColumns + " FROM device";
  const std::string events = std::string("SELECT ") + kEventColumns + " FROM event";
  struct Plan {
    SqliteStatement* statement;
    std::string sql;
    bool writer;
  };
  const Plan plans[] = {
      {&s.begin, "BEGIN IMMEDIATE", true},
      {&s.commit, "COMMIT", true},
      {&s.rollback, "ROLLBACK", true},
      {&s.putDevice,
       std::string("INSERT INTO device(") + kDeviceColumns +
           ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(mac, sensor) DO UPDATE SET"
           " model = excluded.model, ip = excluded.ip, adapter = excluded.adapter,"
           " first_seen = min(first_seen, excluded.first_seen),"
           " last_seen = max(last_seen, excluded.last_seen)",
       true},
      {&s.touch,
       "UPDATE device SET last_seen = max(last_seen, ?3) WHERE mac = ?2 AND sensor = ?1", true},
      {&s.putEvent,
       std::string("INSERT INTO event(") + kEventColumns +
           ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
           " ON CONFLICT(sensor, sequence) DO NOTHING",
       true},
      {&s.sensorDevices, devices + " WHERE sensor = ?1", true},
      {&s.sensorSequence, "SELECT coalesce(max(sequence), 0) FROM event WHERE sensor = ?1", true},
      {&s.devices, devices + " WHERE (?1 = '' OR sensor = ?1) AND last_seen >= ?2"
                             " ORDER BY mac, sensor", false},
      {&s.events, events + " WHERE (?1 = '' OR sensor = ?1) AND time >= ?2"
                           " ORDER BY time, sensor, sequence", false},
  };
  std::string why;
  for (const Plan& p : plans) {
    if (p.writer && access_ != StoreAccess::kWriter) continue;
    if (!p.statement->Prepare(connection_.db, p.sql.c_str(), why)) return Fail(error, why);
  }
  return true;
}

bool SqliteStore::Open(std::string& error) {
  const bool writer = access_ == StoreAccess::kWriter;
  if (writer) {
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path_).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) return Fail(error, "cannot make its directory: " + ec.message());
  }
  struct stat info {};
  if (!writer && stat(path_.c_str(), &info) != 0)
    return Fail(error, errno == ENOENT ? "no inventory here (no such file)" : std::strerror(errno));
  const int flags = writer ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY;
  if (sqlite3_open_v2(path_.c_str(), &connection_.db, flags | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK)
    return Fail(error, connection_.db != nullptr ? sqlite3_errmsg(connection_.db)
                                                 : "cannot open");
  sqlite3_extended_result_codes(connection_.db, 0);
  // A reader waits out the writer's short moments (a checkpoint's end);
  // a writer that finds the file busy says so rather than wait.
  sqlite3_busy_timeout(connection_.db, writer ? 200 : 5000);
  if (writer && !HoldAsWriter(error)) return false;
  int version = 0;
  if (!CheckFile(version, error)) return false;
  std::string why;
  if (writer) {
    // Write-ahead logging lets readers work beside the writer; a commit
    // survives the process's death at any moment, and with FULL a power
    // cut too.
    if (!ExecuteSql(connection_.db,
                    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                    " PRAGMA foreign_keys=OFF",
                    why))
      return Fail(error, why);
    if (version < kSqliteSchemaVersion && !Migrate(version, error)) return false;
  }
  return PrepareAll(error);
}

bool SqliteStore::LoadSensor(const std::string& sensor, SensorState& out, std::string& error) {
  Statements& s = *statements_;
  out = SensorState{};
  std::string why;
  s.sensorDevices.Bind(1, sensor);
  SqliteStatement::Step step;
  while ((step = s.sensorDevices.Next(why)) == SqliteStatement::Step::kRow)
    out.devices.push_back(ReadDevice(s.sensorDevices));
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
    s.putDevice.Bind(1, d.sensor);
    s.putDevice.Bind(2, d.mac);
    s.putDevice.Bind(3, d.model);
    s.putDevice.Bind(4, d.ip);
    s.putDevice.Bind(5, d.adapter);
    s.putDevice.Bind(6, d.firstSeen);
    s.putDevice.Bind(7, d.lastSeen);
    if (!s.putDevice.Run(error)) return false;
  }
  for (const LastSeenTouch& t : change.touches) {
    s.touch.Bind(1, t.sensor);
    s.touch.Bind(2, t.mac);
    s.touch.Bind(3, t.lastSeen);
    if (!s.touch.Run(error)) return false;
  }
  for (const EventRow& e : change.events) {
    s.putEvent.Bind(1, e.sequence);
    s.putEvent.Bind(2, e.sensor);
    s.putEvent.Bind(3, std::string(EventKindName(e.kind)));
    s.putEvent.Bind(4, e.time);
    s.putEvent.Bind(5, e.mac);
    s.putEvent.Bind(6, e.model);
    s.putEvent.Bind(7, e.ip);
    s.putEvent.Bind(8, e.oldIp);
    s.putEvent.Bind(9, e.adapter);
    s.putEvent.Bind(10, e.oldAdapter);
    if (!s.putEvent.Run(error)) return false;
  }
  return true;
}

bool SqliteStore::Commit(const InventoryChange& change, std::string& error) {
  if (change.Empty()) return true;
  Statements& s = *statements_;
  std::string why;
  if (!s.begin.Run(why)) return Fail(error, "cannot write: " + why);
  if (WriteChange(change, why) && s.commit.Run(why)) return true;
  std::string ignored;
  s.rollback.Run(ignored);
  return Fail(error, "cannot write: " + why);
}

bool SqliteStore::VisitDevices(const InventoryQuery& query, const DeviceVisitor& visit,
                               std::string& error) {
  return Walk(statements_->devices, query, ReadDevice, visit, error);
}

bool SqliteStore::VisitEvents(const InventoryQuery& query, const EventVisitor& visit,
                              std::string& error) {
  return Walk(statements_->events, query, ReadEvent, visit, error);
}

}  // namespace

std::unique_ptr<InventoryStore> OpenSqliteStore(const std::string& path, StoreAccess access,
                                                std::string& error) {
  auto store = std::make_unique<SqliteStore>(path, access);
  if (!store->Open(error)) return nullptr;
  return store;
}

}  // namespace quillan::inventory
