#include "spool.h"

#include "sqlite_statement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace quillan::inventory {
namespace {

constexpr int kSpoolVersion = 1;

enum class RowKind { kEvent = 0, kDevice = 1, kTouch = 2 };

const char kSchema[] = R"(
  CREATE TABLE IF NOT EXISTS devices (
    sensor TEXT NOT NULL, mac TEXT NOT NULL, model TEXT NOT NULL, ip TEXT NOT NULL,
    adapter TEXT NOT NULL, first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL,
    PRIMARY KEY (sensor, mac)) WITHOUT ROWID;
  CREATE TABLE IF NOT EXISTS sensors (
    sensor TEXT PRIMARY KEY, last_sequence INTEGER NOT NULL) WITHOUT ROWID;
  CREATE TABLE IF NOT EXISTS queue (
    id INTEGER PRIMARY KEY, kind INTEGER NOT NULL, sensor TEXT NOT NULL,
    sequence INTEGER, event TEXT, time INTEGER, mac TEXT NOT NULL, model TEXT, ip TEXT,
    old_ip TEXT, adapter TEXT, old_adapter TEXT, first_seen INTEGER, last_seen INTEGER);
  CREATE TABLE IF NOT EXISTS losses (
    kind INTEGER PRIMARY KEY, count INTEGER NOT NULL);
)";

// The spool's statements name the spool in their errors.
bool Exec(sqlite3* db, const char* sql, std::string& error) {
  if (ExecuteSql(db, sql, error)) return true;
  error = "spool: " + error;
  return false;
}

// A statement for one use: prepared, bound, run.
class Statement : public SqliteStatement {
 public:
  Statement(sqlite3* db, const char* sql) { prepared_ = Prepare(db, sql, error_); }
  bool Prepared() const { return prepared_; }
  template <typename T>
  Statement& Bind(int i, const T& v) {
    SqliteStatement::Bind(i, v);
    return *this;
  }
  Statement& Bind(int i, const char* v) { return Bind(i, std::string(v)); }
  // SQLITE_ROW, SQLITE_DONE or SQLITE_ERROR.
  int Step() {
    if (!prepared_) return SQLITE_ERROR;
    switch (Next(error_)) {
      case Step::kRow: return SQLITE_ROW;
      case Step::kDone: return SQLITE_DONE;
      default: return SQLITE_ERROR;
    }
  }
  bool Done() { return prepared_ && Run(error_); }
  std::int64_t Number(int column) const { return Integer(column); }

 private:
  bool prepared_ = false;
  std::string error_;
};

bool Failed(sqlite3* db, std::string& error) {
  error = std::string("spool: ") + sqlite3_errmsg(db);
  return false;
}

std::int64_t PragmaNumber(sqlite3* db, const char* sql) {
  Statement s(db, sql);
  return s.Step() == SQLITE_ROW ? s.Number(0) : 0;
}

sqlite3* OpenConnection(const std::string& path, std::string& error) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    error = "cannot open the spool " + path + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_close(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, 10000);
  return db;
}

const char kInsertQueue[] =
    "INSERT INTO queue (kind, sensor, sequence, event, time, mac, model, ip, old_ip, adapter, "
    "old_adapter, first_seen, last_seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
    "?12, ?13)";

const char kUpsertDevice[] =
    "INSERT OR REPLACE INTO devices (sensor, mac, model, ip, adapter, first_seen, last_seen) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

const char kTouchDevice[] =
    "UPDATE devices SET last_seen = max(last_seen, ?3) WHERE sensor = ?1 AND mac = ?2";

const char kRaiseSequence[] =
    "INSERT INTO sensors (sensor, last_sequence) VALUES (?1, ?2) ON CONFLICT (sensor) "
    "DO UPDATE SET last_sequence = max(last_sequence, excluded.last_sequence)";

bool StoreDevices(sqlite3* db, const std::string& sensor, const SensorState& state,
                  std::string& error) {
  Statement device(db, kUpsertDevice);
  for (const DeviceRow& d : state.devices)
    if (!device.Bind(1, sensor).Bind(2, d.mac).Bind(3, d.model).Bind(4, d.ip)
             .Bind(5, d.adapter).Bind(6, d.firstSeen).Bind(7, d.lastSeen).Done())
      return Failed(db, error);
  Statement sequence(db, kRaiseSequence);
  if (!sequence.Bind(1, sensor).Bind(2, state.lastSequence).Done()) return Failed(db, error);
  return true;
}

}  // namespace

std::unique_ptr<Spool> Spool::Open(const std::string& path, std::int64_t limitBytes,
                                   std::string& error) {
  std::unique_ptr<Spool> spool(new Spool);
  spool->limit_ = limitBytes;
  // SQLite's own locks end with each transaction; this one lasts as long as
  // the watcher, so a second watcher on the same spool is refused at once.
  spool->lockFd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
  if (spool->lockFd_ < 0) {
    error = "cannot open the spool " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  if (flock(spool->lockFd_, LOCK_EX | LOCK_NB) != 0) {
    error = "the spool " + path + " is in use by another watcher";
    return nullptr;
  }
  spool->writer_ = OpenConnection(path, error);
  if (spool->writer_ == nullptr) return nullptr;
  sqlite3* db = spool->writer_;
  Statement check(db, "SELECT count(*) FROM sqlite_schema");
  if (check.Step() != SQLITE_ROW) {
    error = "the spool " + path + " is not a quillan spool: " + sqlite3_errmsg(db);
    return nullptr;
  }
  const std::int64_t tables = check.Number(0);
  check.Reset();  // no read transaction may stay open for the change of journal mode
  const std::int64_t version = PragmaNumber(db, "PRAGMA user_version");
  if (version > kSpoolVersion) {
    error = "the spool " + path + " was written by a newer version of quillan";
    return nullptr;
  }
  if (version == 0 && tables != 0) {
    error = "the spool " + path + " is not a quillan spool";
    return nullptr;
  }
  if (!Exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL", error) ||
      !Exec(db, "BEGIN IMMEDIATE", error) || !Exec(db, kSchema, error) ||
      !Exec(db, "PRAGMA user_version = 1; COMMIT", error))
    return nullptr;
  Statement losses(db, "SELECT kind, count FROM losses");
  while (losses.Step() == SQLITE_ROW) {
    const auto kind = static_cast<RowKind>(losses.Number(0));
    (kind == RowKind::kTouch    ? spool->losses_.touches
     : kind == RowKind::kEvent ? spool->losses_.events
                               : spool->losses_.devices) = losses.Number(1);
  }
  spool->reader_ = OpenConnection(path, error);
  return spool->reader_ == nullptr ? nullptr : std::move(spool);
}

Spool::~Spool() {
  sqlite3_close(reader_);
  sqlite3_close(writer_);
  if (lockFd_ >= 0) close(lockFd_);
}

bool Spool::LoadSensor(const std::string& sensor, SensorState& out, bool& known,
                       std::string& error) {
  out = SensorState{};
  Statement sequence(writer_, "SELECT last_sequence FROM sensors WHERE sensor = ?1");
  sequence.Bind(1, sensor);
  known = sequence.Step() == SQLITE_ROW;
  if (known) out.lastSequence = sequence.Number(0);
  Statement devices(writer_,
                    "SELECT mac, model, ip, adapter, first_seen, last_seen FROM devices "
                    "WHERE sensor = ?1 ORDER BY mac");
  devices.Bind(1, sensor);
  int rc;
  while ((rc = devices.Step()) == SQLITE_ROW)
    out.devices.push_back(DeviceRow{sensor, devices.Text(0), devices.Text(1), devices.Text(2),
                                    devices.Text(3), devices.Number(4), devices.Number(5)});
  return rc == SQLITE_DONE || Failed(writer_, error);
}

bool Spool::Adopt(const std::string& sensor, const SensorState& state, std::string& error) {
  if (!Exec(writer_, "BEGIN IMMEDIATE", error)) return false;
  if (!StoreDevices(writer_, sensor, state, error)) {
    Exec(writer_, "ROLLBACK", error);
    return false;
  }
  return Exec(writer_, "COMMIT", error);
}

bool Spool::Append(const InventoryChange& change, std::string& error) {
  if (change.Empty()) return true;
  sqlite3* db = writer_;
  if (!Exec(db, "BEGIN IMMEDIATE", error)) return false;
  Statement queue(db, kInsertQueue);
  Statement device(db, kUpsertDevice);
  Statement touch(db, kTouchDevice);
  Statement sequence(db, kRaiseSequence);
  bool ok = queue.Prepared() && device.Prepared() && touch.Prepared() && sequence.Prepared();
  for (const EventRow& e : change.events) {
    ok = ok && queue.Bind(1, static_cast<std::int64_t>(RowKind::kEvent)).Bind(2, e.sensor)
                   .Bind(3, e.sequence).Bind(4, EventKindName(e.kind))
                   .Bind(5, e.time).Bind(6, e.mac).Bind(7, e.model).Bind(8, e.ip)
                   .Bind(9, e.oldIp).Bind(10, e.adapter).Bind(11, e.oldAdapter).Done();
    ok = ok && sequence.Bind(1, e.sensor).Bind(2, e.sequence).Done();
  }
  for (const DeviceRow& d : change.devices) {
    ok = ok && queue.Bind(1, static_cast<std::int64_t>(RowKind::kDevice)).Bind(2, d.sensor)
                   .Bind(6, d.mac).Bind(7, d.model).Bind(8, d.ip).Bind(10, d.adapter)
                   .Bind(12, d.firstSeen).Bind(13, d.lastSeen).Done();
    ok = ok && device.Bind(1, d.sensor).Bind(2, d.mac).Bind(3, d.model).Bind(4, d.ip)
                   .Bind(5, d.adapter).Bind(6, d.firstSeen).Bind(7, d.lastSeen).Done();
  }
  for (const LastSeenTouch& t : change.touches) {
    ok = ok && queue.Bind(1, static_cast<std::int64_t>(RowKind::kTouch)).Bind(2, t.sensor)
                   .Bind(6, t.mac).Bind(13, t.lastSeen).Done();
    ok = ok && touch.Bind(1, t.sensor).Bind(2, t.mac).Bind(3, t.lastSeen).Done();
  }
  if (!ok) {
    Failed(db, error);
    std::string ignored;
    Exec(db, "ROLLBACK", ignored);
    return false;
  }
  return Exec(db, "COMMIT", error) && Trim(error);
}

bool Spool::Trim(std::string& error) {
  const auto used = [this] {
    return (PragmaNumber(writer_, "PRAGMA page_count") -
            PragmaNumber(writer_, "PRAGMA freelist_count")) *
           PragmaNumber(writer_, "PRAGMA page_size");
  };
  if (used() <= limit_) return true;
  // Down to nine tenths, so that a full spool does not trim on every write.
  const std::int64_t target = limit_ / 10 * 9;
  SpoolLosses dropped;
  for (const char* sql :
       {"DELETE FROM queue WHERE id IN (SELECT id FROM queue WHERE kind = 2 ORDER BY id "
        "LIMIT 1000) RETURNING kind",
        "DELETE FROM queue WHERE id IN (SELECT id FROM queue ORDER BY id LIMIT 1000) "
        "RETURNING kind"}) {
    Statement drop(writer_, sql);
    while (used() > target) {
      if (!Exec(writer_, "BEGIN IMMEDIATE", error)) return false;
      int rc, rows = 0;
      while ((rc = drop.Step()) == SQLITE_ROW) {
        ++rows;
        const auto kind = static_cast<RowKind>(drop.Number(0));
        ++(kind == RowKind::kTouch ? dropped.touches
           : kind == RowKind::kEvent ? dropped.events : dropped.devices);
      }
      drop.Reset();
      if (rc != SQLITE_DONE || !Exec(writer_, "COMMIT", error)) return Failed(writer_, error);
      if (rows == 0) break;
    }
  }
  std::lock_guard<std::mutex> lock(lossesMutex_);
  losses_.touches += dropped.touches;
  losses_.events += dropped.events;
  losses_.devices += dropped.devices;
  Statement save(writer_, "INSERT OR REPLACE INTO losses (kind, count) VALUES (?1, ?2)");
  return save.Bind(1, std::int64_t{2}).Bind(2, losses_.touches).Done() &&
         save.Bind(1, std::int64_t{0}).Bind(2, losses_.events).Done() &&
         save.Bind(1, std::int64_t{1}).Bind(2, losses_.devices).Done();
}

SpoolLosses Spool::Losses() const {
  std::lock_guard<std::mutex> lock(lossesMutex_);
  return losses_;
}

bool Spool::ReadBatch(std::size_t maxRows, SpoolBatch& out, std::string& error) {
  out = SpoolBatch{};
  Statement rows(reader_,
                 "SELECT id, kind, sensor, sequence, event, time, mac, model, ip, old_ip, "
                 "adapter, old_adapter, first_seen, last_seen FROM queue ORDER BY id LIMIT ?1");
  rows.Bind(1, static_cast<std::int64_t>(maxRows));
  std::map<std::pair<std::string, std::string>, std::size_t> deviceAt, touchAt;
  int rc;
  while ((rc = rows.Step()) == SQLITE_ROW) {
    out.lastId = rows.Number(0);
    ++out.rows;
    const auto kind = static_cast<RowKind>(rows.Number(1));
    const auto key = std::make_pair(rows.Text(2), rows.Text(6));
    if (kind == RowKind::kEvent) {
      out.change.events.push_back(EventRow{
          rows.Number(3), rows.Text(2), EventKindFromName(rows.Text(4)).value_or(EventKind::kNew),
          rows.Number(5), rows.Text(6), rows.Text(7), rows.Text(8), rows.Text(9),
          rows.Text(10), rows.Text(11)});
    } else if (kind == RowKind::kDevice) {
      DeviceRow d{rows.Text(2), rows.Text(6), rows.Text(7), rows.Text(8), rows.Text(10),
                  rows.Number(12), rows.Number(13)};
      const auto [at, fresh] = deviceAt.emplace(key, out.change.devices.size());
      if (fresh) {
        out.change.devices.push_back(d);
      } else {
        DeviceRow& kept = out.change.devices[at->second];
        d.firstSeen = std::min(d.firstSeen, kept.firstSeen);
        d.lastSeen = std::max(d.lastSeen, kept.lastSeen);
        kept = d;
      }
    } else {
      const std::int64_t lastSeen = rows.Number(13);
      if (const auto at = deviceAt.find(key); at != deviceAt.end()) {
        DeviceRow& kept = out.change.devices[at->second];
        kept.lastSeen = std::max(kept.lastSeen, lastSeen);
      } else if (const auto [t, fresh] = touchAt.emplace(key, out.change.touches.size()); fresh) {
        out.change.touches.push_back(LastSeenTouch{key.first, key.second, lastSeen});
      } else {
        auto& kept = out.change.touches[t->second].lastSeen;
        kept = std::max(kept, lastSeen);
      }
    }
  }
  return rc == SQLITE_DONE || Failed(reader_, error);
}

bool Spool::Remove(std::int64_t upToId, std::string& error) {
  Statement remove(reader_, "DELETE FROM queue WHERE id <= ?1");
  return remove.Bind(1, upToId).Done() || Failed(reader_, error);
}

std::int64_t Spool::Pending(std::string& error) {
  Statement count(reader_, "SELECT count(*) FROM queue");
  if (count.Step() == SQLITE_ROW) return count.Number(0);
  Failed(reader_, error);
  return -1;
}

}  // namespace quillan::inventory
