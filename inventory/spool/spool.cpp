#include "spool.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "schema_versions.h"
#include "sqlite_rows.h"

namespace quillan::inventory {
namespace {

// "QSPL"; spools of version 1 carry no application id.
constexpr std::int32_t kSpoolApplicationId = 0x5153504C;
constexpr int kSpoolVersion = kSpoolSchema.current;

enum class RowKind : std::int64_t { kEvent = 0, kDevice = 1, kTouch = 2, kIpv6 = 3 };

// The losses table keeps what was dropped under a row kind, and what of it
// the database has been told of (a gap row) under the kind plus this.
constexpr std::int64_t kRecordedKinds = 100;

// The queue holds device rows, events, touches and IPv6 addresses in one
// order, in the
// union of the declared columns: a column of both rows (sensor, mac...) is
// one column of the queue.
struct QueueColumn {
  const char* name;
  ColumnType type;
  int since;
  const char* fill;
  // Rows of older versions take the fill; rows of the other kind leave
  // the column alone.
  std::string Sql() const { return std::string(name) + " " + SqliteType(type) + " DEFAULT " + fill; }
};

std::vector<QueueColumn> QueueColumns() {
  std::vector<QueueColumn> columns;
  const auto add = [&](const auto& f) {
    for (const QueueColumn& c : columns)
      if (std::string(c.name) == f.name) return;
    columns.push_back({f.name, f.type, f.since, f.fill});
  };
  for (const auto& f : DeviceTable().fields) add(f);
  for (const auto& f : EventTable().fields) add(f);
  for (const auto& f : Ipv6AddressTable().fields) add(f);
  return columns;
}

int QueueIndex(const char* name) {
  const std::vector<QueueColumn> columns = QueueColumns();
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (std::string(columns[i].name) == name) return static_cast<int>(i) + 2;  // after id, row_kind
  return -1;
}

template <typename Row>
std::vector<int> QueueIndexes(const Table<Row>& t) {
  std::vector<int> at;
  for (const auto& f : t.fields) at.push_back(QueueIndex(f.name));
  return at;
}

// Into the queue, or with `refused` into the quarantine (the time and the
// reason after the row's columns).
template <typename Row>
std::string QueueInsert(const Table<Row>& t, RowKind kind, bool refused = false) {
  std::string values = std::to_string(static_cast<std::int64_t>(kind));
  const std::size_t n = t.fields.size();
  for (std::size_t i = 0; i < n; ++i) values += ", ?" + std::to_string(i + 1);
  if (refused)
    return "INSERT INTO quarantine(row_kind, " + SqliteColumns(t) + ", refused_at, reason) VALUES(" +
           values + ", ?" + std::to_string(n + 1) + ", ?" + std::to_string(n + 2) + ")";
  return "INSERT INTO queue(row_kind, " + SqliteColumns(t) + ") VALUES(" + values + ")";
}

// The queue, or the quarantine of rows the database refused, as of schema
// `version`: an id, the row's kind, what the table adds, the union of columns.
std::string QueueTable(const char* name, const char* extra, int version) {
  std::string sql = std::string("CREATE TABLE ") + name +
                    "(id INTEGER PRIMARY KEY, row_kind INTEGER NOT NULL" + extra;
  for (const QueueColumn& c : QueueColumns())
    if (c.since <= version) sql += ", " + c.Sql();
  return sql + ");";
}

constexpr char kQuarantineExtra[] = ", refused_at INTEGER NOT NULL, reason TEXT NOT NULL";

std::string CreateSpool() {
  return SqliteCreate(DeviceTable()) + QueueTable("queue", "", kSpoolVersion) +
         QueueTable("quarantine", kQuarantineExtra, kSpoolVersion) +
         "CREATE TABLE sensors(sensor TEXT PRIMARY KEY, last_sequence INTEGER NOT NULL)"
         " WITHOUT ROWID;"
         "CREATE TABLE losses(kind INTEGER PRIMARY KEY, count INTEGER NOT NULL);" +
         SqliteCreate(HeartbeatTable());
}

// Version 1 named the queue's row kind `kind` and the event's kind `event`,
// and the device table `devices`. What each version brings besides comes
// from the declaration: the device and heartbeat tables' columns, the
// queued rows' columns.
constexpr SchemaStep kSteps[] = {
    {1, ""},
    {2,
     "ALTER TABLE queue RENAME COLUMN kind TO row_kind;"
     "ALTER TABLE queue RENAME COLUMN event TO kind;"
     "ALTER TABLE devices RENAME TO device;"},
    {3, ""},  // the devices' flapping count, a gone event's last-seen time
    {4, ""},  // the sensor's latest heartbeat (a declared table), kept apart from the queue
    {5, ""},  // nothing (the number PostgreSQL's fifth step took)
    {6, ""},  // the devices' and events' VLAN (declared columns)
    {7, ""},  // the devices' IPv6 addresses, queued as rows of their own (declared columns)
};
static_assert(OneStepPerVersion(kSteps, kSpoolSchema));

// The quarantine came with version 2, made with the columns of its time;
// later columns are added to it as to the queue.
constexpr int kQuarantineSince = 2;

std::string UpgradeSpool(int to) {
  const SchemaStep& step = kSteps[to - 1];
  std::string sql = std::string(step.sql) + step.more + SqliteStep(DeviceTable(), to) +
                    SqliteStep(HeartbeatTable(), to);
  std::vector<const char*> tables{"queue"};
  if (to > kQuarantineSince) tables.push_back("quarantine");
  for (const QueueColumn& c : QueueColumns())
    if (c.since == to)
      for (const char* table : tables)
        sql += std::string("ALTER TABLE ") + table + " ADD COLUMN " + c.Sql() + ";";
  if (to == kQuarantineSince) sql += QueueTable("quarantine", kQuarantineExtra, to);
  return sql;
}

// A spool holds what waits to be sent and a copy of the sensor's devices:
// a new one starts from what the database knows, so the way on is to set
// the damaged file aside, where what it held can still be saved.
std::string SpoolDamageAdvice(const std::string& path) {
  return "; the watcher cannot go on with this spool: move it aside (mv " + path + " " + path +
         ".damaged) and start the watcher again, which makes a new spool and takes the sensor's "
         "devices from the database; what waited in it to be sent is not sent (save what can "
         "be read with: sqlite3 " + path + ".damaged .recover | sqlite3 " + path + ".recovered)";
}

const SqliteFileKind kSpoolFile{"spool", "not a quillan spool", kSpoolApplicationId,
                                kSpoolVersion, 1, 10000, CreateSpool, UpgradeSpool,
                                SpoolDamageAdvice};

}  // namespace

// What the two sides tell each other; no connection in it.
struct SpoolShared {
  std::unique_ptr<SqliteFile> file;  // the writer's connection, and the hold on the file
  std::int64_t limit = kDefaultSpoolLimit;
  std::atomic<bool> accepting{false};
  mutable std::mutex lossesMutex;
  SpoolLosses losses;
  SpoolLosses recorded;
  std::string trimError;
  mutable std::mutex damageMutex;
  std::string damage;

  const std::string& Path() const { return file->Path(); }
  std::string Damage() const {
    std::lock_guard<std::mutex> lock(damageMutex);
    return damage;
  }
  // Each write on a spool is a transaction that starts as a write (BEGIN
  // IMMEDIATE, which waits for the other side's write under the busy
  // timeout): a read that later turns into a write is answered SQLITE_BUSY
  // at once in WAL mode, whatever the timeout, when the other side has
  // committed in between. A failure is "PATH: `what`why", judged for
  // damage before the rollback clears the connection's last error.
  bool Write(sqlite3* db, const std::string& what,
             const std::function<bool(std::string&)>& work, std::string& error) {
    SqliteTransaction transaction(db);
    std::string why;
    if (transaction.Begin(why) && work(why) && transaction.Commit(why)) return true;
    error = Failure(db, what + why);
    return false;
  }
  // "PATH: why", and when `db` met damage, what to do, noted for Damage.
  std::string Failure(sqlite3* db, const std::string& why) {
    std::string text = Path() + ": " + why;
    if (DamageAdvice(db, Path()).empty()) return text;
    text += SpoolDamageAdvice(Path());
    std::lock_guard<std::mutex> lock(damageMutex);
    if (damage.empty()) damage = text;
    return text;
  }
};

namespace {

struct Plan {
  SqliteStatement* statement;
  std::string sql;
};

bool PrepareAll(sqlite3* db, const std::string& path, std::initializer_list<Plan> plans,
                std::string& error) {
  std::string why;
  for (const Plan& p : plans)
    if (!p.statement->Prepare(db, p.sql, why)) {
      error = path + ": " + why;
      return false;
    }
  return true;
}

// An IPv6 address dropped is a change of its device lost: counted with
// them (and saved under both kinds, each with the same count).
const std::pair<RowKind, std::int64_t SpoolLosses::*> kLossKinds[] = {
    {RowKind::kTouch, &SpoolLosses::touches},
    {RowKind::kEvent, &SpoolLosses::events},
    {RowKind::kDevice, &SpoolLosses::devices},
    {RowKind::kIpv6, &SpoolLosses::devices}};

}  // namespace

struct SpoolWriter::Statements {
  SqliteStatement queueDevice, queueEvent, queueTouch, queueIpv6, putHeartbeat, backlog;
  SqliteStatement putDevice, touchDevice, raiseSequence;
  SqliteStatement sensorSequence, sensorDevices;
  SqliteStatement pageCount, freePages, pageSize, queueBytes;
  SqliteStatement dropTouches, dropOldest, saveLoss;
};

struct SpoolReader::Statements {
  SqliteStatement batch, remove, saveRecorded;
  SqliteStatement refuseDevice, refuseEvent, refuseTouch, refuseIpv6, heartbeats;
};

Spool::~Spool() {
  // The reader's connection goes first; the writer's holds the file.
  reader.reset();
  writer.reset();
}

std::unique_ptr<Spool> Spool::Open(const std::string& path, std::int64_t limitBytes,
                                   std::string& error) {
  if (limitBytes < kSpoolFixedBytes) {
    error = path + ": a spool limit of " + std::to_string(limitBytes) +
            " bytes is below what the spool needs for itself (" +
            std::to_string(kSpoolFixedBytes) + " bytes: a batch in flight and its tables)";
    return nullptr;
  }
  auto shared = std::make_shared<SpoolShared>();
  shared->limit = limitBytes;
  shared->file = SqliteFile::Open(path, kSpoolFile, FileRole::kWriter, error);
  if (shared->file == nullptr) return nullptr;
  std::string why;
  SqliteStatement read;
  if (!read.Prepare(shared->file->Db(), "SELECT kind, count FROM losses", why)) {
    error = path + ": " + why;
    return nullptr;
  }
  while (read.Next(why) == SqliteStatement::Step::kRow) {
    const std::int64_t stored = read.Integer(0);
    SpoolLosses& into = stored >= kRecordedKinds ? shared->recorded : shared->losses;
    const auto kind = static_cast<RowKind>(stored % kRecordedKinds);
    for (const auto& [k, field] : kLossKinds)
      if (k == kind) into.*field = read.Integer(1);
  }
  read.Reset();
  SqliteHandle forwarderDb = shared->file->Another(error);
  if (forwarderDb == nullptr) return nullptr;
  auto spool = std::make_unique<Spool>();
  spool->path = path;
  spool->writer.reset(new SpoolWriter(shared));
  spool->reader.reset(new SpoolReader(shared, std::move(forwarderDb)));
  if (!spool->writer->Prepare(error) || !spool->reader->Prepare(error)) return nullptr;
  return spool;
}

SpoolWriter::SpoolWriter(std::shared_ptr<SpoolShared> shared) : shared_(std::move(shared)) {}
SpoolWriter::~SpoolWriter() = default;

bool SpoolWriter::Prepare(std::string& error) {
  s_ = std::make_unique<Statements>();
  Statements& s = *s_;
  return PrepareAll(
      shared_->file->Db(), shared_->Path(),
      {
          {&s.queueDevice, QueueInsert(DeviceTable(), RowKind::kDevice)},
          {&s.queueEvent, QueueInsert(EventTable(), RowKind::kEvent)},
          {&s.queueIpv6, QueueInsert(Ipv6AddressTable(), RowKind::kIpv6)},
          {&s.queueTouch,
           "INSERT INTO queue(row_kind, sensor, mac, last_seen) VALUES(2, ?1, ?2, ?3)"},
          {&s.putDevice, SqlitePut(DeviceTable())},
          {&s.touchDevice,
           "UPDATE device SET last_seen = max(last_seen, ?3) WHERE sensor = ?1 AND mac = ?2"},
          {&s.raiseSequence,
           "INSERT INTO sensors(sensor, last_sequence) VALUES(?1, ?2) ON CONFLICT(sensor)"
           " DO UPDATE SET last_sequence = max(last_sequence, excluded.last_sequence)"},
          {&s.sensorSequence, "SELECT last_sequence FROM sensors WHERE sensor = ?1"},
          {&s.sensorDevices,
           SqliteSelect(DeviceTable(), kSpoolVersion) + " WHERE sensor = ?1 ORDER BY mac"},
          {&s.pageCount, "PRAGMA page_count"},
          {&s.freePages, "PRAGMA freelist_count"},
          {&s.pageSize, "PRAGMA page_size"},
          {&s.queueBytes,
           "SELECT coalesce(sum(pgsize - unused), 0) FROM dbstat WHERE name = 'queue'"},
          {&s.dropTouches,
           "DELETE FROM queue WHERE id IN (SELECT id FROM queue WHERE row_kind = 2 ORDER BY id"
           " LIMIT 1000) RETURNING row_kind"},
          {&s.dropOldest,
           "DELETE FROM queue WHERE id IN (SELECT id FROM queue ORDER BY id LIMIT 1000)"
           " RETURNING row_kind"},
          {&s.saveLoss, "INSERT OR REPLACE INTO losses(kind, count) VALUES(?1, ?2)"},
          {&s.putHeartbeat, SqlitePut(HeartbeatTable())},
          {&s.backlog, "SELECT count(*) FROM queue"},
      },
      error);
}

std::string SpoolWriter::Damage() const { return shared_->Damage(); }

bool SpoolWriter::LoadSensor(const std::string& sensor, SensorState& out, bool& known,
                             std::string& error) {
  Statements& s = *s_;
  out = SensorState{};
  std::string why;
  s.sensorSequence.Bind(1, sensor);
  const SqliteStatement::Step found = s.sensorSequence.Next(why);
  known = found == SqliteStatement::Step::kRow;
  if (known) out.lastSequence = s.sensorSequence.Integer(0);
  s.sensorSequence.Reset();
  SqliteStatement::Step step = found == SqliteStatement::Step::kFailed
                                   ? found
                                   : SqliteStatement::Step::kDone;
  if (step != SqliteStatement::Step::kFailed) {
    s.sensorDevices.Bind(1, sensor);
    DeviceRow row;
    while ((step = s.sensorDevices.Next(why)) == SqliteStatement::Step::kRow) {
      if (!ReadRow(s.sensorDevices, DeviceTable(), nullptr, row, why)) {
        step = SqliteStatement::Step::kFailed;
        break;
      }
      out.devices.push_back(std::move(row));
    }
    s.sensorDevices.Reset();
  }
  if (step != SqliteStatement::Step::kFailed) return true;
  error = shared_->Failure(shared_->file->Db(), why);
  return false;
}

bool SpoolWriter::Adopt(const std::string& sensor, const SensorState& state, std::string& error) {
  Statements& s = *s_;
  return shared_->Write(shared_->file->Db(), "", [&](std::string& e) {
    for (const DeviceRow& d : state.devices) {
      BindRow(s.putDevice, DeviceTable(), d);
      if (!s.putDevice.Run(e)) return false;
    }
    return s.raiseSequence.Bind(1, sensor).Bind(2, std::int64_t{state.lastSequence}).Run(e);
  }, error);
}

bool SpoolWriter::Append(const InventoryChange& change, std::string& error) {
  if (change.Empty()) return true;
  // Nothing is written past damage, whichever connection met it.
  if (error = Damage(); !error.empty()) return false;
  Statements& s = *s_;
  const bool ok = shared_->Write(shared_->file->Db(), "cannot write: ", [&](std::string& e) {
    for (const EventRow& ev : change.events) {
      BindRow(s.queueEvent, EventTable(), ev);
      if (!s.queueEvent.Run(e) ||
          !s.raiseSequence.Bind(1, ev.sensor).Bind(2, std::int64_t{ev.sequence}).Run(e))
        return false;
    }
    for (const DeviceRow& d : change.devices) {
      BindRow(s.queueDevice, DeviceTable(), d);
      BindRow(s.putDevice, DeviceTable(), d);
      if (!s.queueDevice.Run(e) || !s.putDevice.Run(e)) return false;
    }
    for (const LastSeenTouch& t : change.touches)
      if (!s.queueTouch.Bind(1, t.sensor).Bind(2, t.mac).Bind(3, std::int64_t{t.lastSeen}).Run(e) ||
          !s.touchDevice.Bind(1, t.sensor).Bind(2, t.mac).Bind(3, std::int64_t{t.lastSeen}).Run(e))
        return false;
    for (const Ipv6AddressRow& a : change.ipv6) {
      BindRow(s.queueIpv6, Ipv6AddressTable(), a);
      if (!s.queueIpv6.Run(e)) return false;
    }
    // A heartbeat waits apart from the queue, only the latest: a full spool
    // never drops it. It says how much waits, this change's rows included.
    for (const HeartbeatRow& h : change.heartbeats) {
      HeartbeatRow row = h;
      const bool counted = s.backlog.Next(e) == SqliteStatement::Step::kRow;
      if (counted) row.spoolBacklog = s.backlog.Integer(0);
      s.backlog.Reset();
      if (!counted) return false;
      BindRow(s.putHeartbeat, HeartbeatTable(), row);
      if (!s.putHeartbeat.Run(e)) return false;
    }
    return true;
  }, error);
  if (!ok) return false;
  // What is committed stays committed: a trim that fails is said, not
  // taken for a lost change.
  std::string trimError;
  if (!Trim(trimError)) {
    std::lock_guard<std::mutex> lock(shared_->lossesMutex);
    shared_->trimError = trimError;
  }
  return true;
}

std::int64_t SpoolWriter::UsedBytes() {
  Statements& s = *s_;
  std::string why;
  const auto number = [&](SqliteStatement& q) {
    const std::int64_t n = q.Next(why) == SqliteStatement::Step::kRow ? q.Integer(0) : 0;
    q.Reset();
    return n;
  };
  // The whole file is cheap to ask for and bounds the queue; only a file
  // past the limit has its queue measured page by page.
  const std::int64_t file = (number(s.pageCount) - number(s.freePages)) * number(s.pageSize);
  if (file <= shared_->limit) return file;
  return number(s.queueBytes);
}

bool SpoolWriter::Trim(std::string& error) {
  // While the database takes what is sent, the queue drains: nothing goes.
  // A failure comes back whole, as "PATH: cannot trim the spool: why".
  if (shared_->accepting || UsedBytes() <= shared_->limit) return true;
  Statements& s = *s_;
  // Down to nine tenths, so that a full spool does not trim on every write.
  const std::int64_t target = shared_->limit / 10 * 9;
  for (SqliteStatement* drop : {&s.dropTouches, &s.dropOldest}) {
    while (UsedBytes() > target) {
      int rows = 0;
      // The rows dropped and the count of them go in one transaction: the
      // count outlives the watcher and never says less than what went.
      SpoolLosses total = Losses();
      const bool ok = shared_->Write(shared_->file->Db(), "cannot trim the spool: ",
                                     [&](std::string& e) {
        SqliteStatement::Step step;
        while ((step = drop->Next(e)) == SqliteStatement::Step::kRow) {
          ++rows;
          const auto kind = static_cast<RowKind>(drop->Integer(0));
          for (const auto& [k, field] : kLossKinds)
            if (k == kind) ++(total.*field);
        }
        drop->Reset();
        if (step == SqliteStatement::Step::kFailed) return false;
        for (const auto& [kind, field] : kLossKinds)
          if (!s.saveLoss.Bind(1, static_cast<std::int64_t>(kind)).Bind(2, total.*field).Run(e))
            return false;
        return true;
      }, error);
      if (!ok) return false;
      {
        std::lock_guard<std::mutex> lock(shared_->lossesMutex);
        shared_->losses = total;
      }
      if (rows == 0) break;
    }
  }
  return true;
}

SpoolLosses SpoolWriter::Losses() const {
  std::lock_guard<std::mutex> lock(shared_->lossesMutex);
  return shared_->losses;
}

bool SpoolWriter::HolderId(std::string& id, std::string& error) {
  // Kept beside the versioned tables: a spool without it is simply one that
  // has not needed it yet.
  sqlite3* db = shared_->file->Db();
  return shared_->Write(db, "", [&](std::string& e) {
    if (!ExecuteSql(db, "CREATE TABLE IF NOT EXISTS holder(id TEXT NOT NULL)", e)) return false;
    SqliteStatement read;
    if (!read.Prepare(db, "SELECT id FROM holder", e)) return false;
    const SqliteStatement::Step step = read.Next(e);
    if (step == SqliteStatement::Step::kFailed) return false;
    if (step == SqliteStatement::Step::kRow) {
      id = read.Text(0);
      return true;
    }
    read.Reset();
    std::random_device random;
    static const char kHex[] = "0123456789abcdef";
    id.clear();
    for (int i = 0; i < 16; ++i) id += kHex[random() & 15];
    SqliteStatement write;
    return write.Prepare(db, "INSERT INTO holder(id) VALUES(?1)", e) && write.Bind(1, id).Run(e);
  }, error);
}

SpoolReader::SpoolReader(std::shared_ptr<SpoolShared> shared, SqliteHandle db)
    : shared_(std::move(shared)), db_(std::move(db)) {}

SpoolReader::~SpoolReader() {
  s_.reset();  // statements before their connection
  db_.reset();
}

bool SpoolReader::Prepare(std::string& error) {
  s_ = std::make_unique<Statements>();
  Statements& s = *s_;
  std::string union_;
  for (const QueueColumn& c : QueueColumns()) union_ += std::string(", ") + c.name;
  return PrepareAll(
      db_.get(), shared_->Path(),
      {
          {&s.batch, "SELECT id, row_kind" + union_ + " FROM queue ORDER BY id LIMIT ?1"},
          {&s.remove, "DELETE FROM queue WHERE id <= ?1"},
          {&s.saveRecorded, "INSERT OR REPLACE INTO losses(kind, count) VALUES(?1, ?2)"},
          {&s.refuseDevice, QueueInsert(DeviceTable(), RowKind::kDevice, true)},
          {&s.refuseEvent, QueueInsert(EventTable(), RowKind::kEvent, true)},
          {&s.refuseIpv6, QueueInsert(Ipv6AddressTable(), RowKind::kIpv6, true)},
          {&s.refuseTouch,
           "INSERT INTO quarantine(row_kind, sensor, mac, last_seen, refused_at, reason)"
           " VALUES(2, ?1, ?2, ?3, ?4, ?5)"},
          {&s.heartbeats, SqliteSelect(HeartbeatTable(), kSpoolVersion) + " ORDER BY sensor"},
      },
      error);
}

std::string SpoolReader::Damage() const { return shared_->Damage(); }

void SpoolReader::SetAccepting(bool accepting) { shared_->accepting = accepting; }

SpoolLosses SpoolReader::Losses() const {
  std::lock_guard<std::mutex> lock(shared_->lossesMutex);
  return shared_->losses;
}

SpoolLosses SpoolReader::Recorded() const {
  std::lock_guard<std::mutex> lock(shared_->lossesMutex);
  return shared_->recorded;
}

std::string SpoolReader::TakeTrimError() {
  std::lock_guard<std::mutex> lock(shared_->lossesMutex);
  return std::exchange(shared_->trimError, std::string());
}

bool SpoolReader::MarkRecorded(const SpoolLosses& losses, std::string& error) {
  Statements& s = *s_;
  const bool ok = shared_->Write(db_.get(), "", [&](std::string& e) {
    for (const auto& [kind, field] : kLossKinds)
      if (!s.saveRecorded.Bind(1, static_cast<std::int64_t>(kind) + kRecordedKinds)
               .Bind(2, losses.*field)
               .Run(e))
        return false;
    return true;
  }, error);
  if (!ok) return false;
  std::lock_guard<std::mutex> lock(shared_->lossesMutex);
  shared_->recorded = losses;
  return true;
}

bool SpoolReader::ReadBatch(std::size_t maxRows, SpoolBatch& out, std::string& error) {
  out = SpoolBatch{};
  SqliteStatement& rows = s_->batch;
  static const std::vector<int> deviceAt = QueueIndexes(DeviceTable());
  static const std::vector<int> eventAt = QueueIndexes(EventTable());
  static const std::vector<int> ipv6At = QueueIndexes(Ipv6AddressTable());
  static const int addressAt = QueueIndex("address");
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> addresses;
  static const int sensorAt = QueueIndex("sensor"), macAt = QueueIndex("mac"),
                   lastSeenAt = QueueIndex("last_seen");
  rows.Bind(1, static_cast<std::int64_t>(maxRows));
  std::map<std::pair<std::string, std::string>, std::size_t> devices, touches;
  std::string why;
  SqliteStatement::Step step;
  bool read = true;
  while (read && (step = rows.Next(why)) == SqliteStatement::Step::kRow) {
    out.lastId = rows.Integer(0);
    ++out.rows;
    const auto kind = static_cast<RowKind>(rows.Integer(1));
    const auto key = std::make_pair(rows.Text(sensorAt), rows.Text(macAt));
    if (kind == RowKind::kEvent) {
      EventRow e;
      read = ReadRow(rows, EventTable(), eventAt.data(), e, why);
      out.change.events.push_back(std::move(e));
    } else if (kind == RowKind::kIpv6) {
      Ipv6AddressRow a;
      read = ReadRow(rows, Ipv6AddressTable(), ipv6At.data(), a, why);
      const auto [at, fresh] =
          addresses.emplace(std::make_tuple(key.first, key.second, rows.Text(addressAt)),
                            out.change.ipv6.size());
      if (fresh)
        out.change.ipv6.push_back(std::move(a));
      else
        MergeRow(Ipv6AddressTable(), out.change.ipv6[at->second], a);
    } else if (kind == RowKind::kDevice) {
      DeviceRow d;
      read = ReadRow(rows, DeviceTable(), deviceAt.data(), d, why);
      const auto [at, fresh] = devices.emplace(key, out.change.devices.size());
      if (fresh)
        out.change.devices.push_back(std::move(d));
      else
        MergeRow(DeviceTable(), out.change.devices[at->second], d);
    } else {
      const std::int64_t lastSeen = rows.Integer(lastSeenAt);
      if (const auto at = devices.find(key); at != devices.end()) {
        DeviceRow& kept = out.change.devices[at->second];
        kept.lastSeen = std::max(kept.lastSeen, lastSeen);
      } else if (const auto [t, fresh] = touches.emplace(key, out.change.touches.size()); fresh) {
        out.change.touches.push_back(LastSeenTouch{key.first, key.second, lastSeen});
      } else {
        auto& kept = out.change.touches[t->second].lastSeen;
        kept = std::max(kept, lastSeen);
      }
    }
  }
  rows.Reset();
  if (read && step != SqliteStatement::Step::kFailed) return true;
  error = shared_->Failure(db_.get(), why);
  return false;
}

bool SpoolReader::Remove(std::int64_t upToId, std::string& error) {
  SqliteStatement& remove = s_->remove;
  return shared_->Write(db_.get(), "", [&](std::string& e) { return remove.Bind(1, upToId).Run(e); },
                       error);
}

bool SpoolReader::Quarantine(const InventoryChange& rows, Millis at, const std::string& reason,
                             std::string& error) {
  Statements& s = *s_;
  return shared_->Write(db_.get(), "", [&](std::string& e) {
    for (const DeviceRow& d : rows.devices) {
      BindRow(s.refuseDevice, DeviceTable(), d);
      const int n = static_cast<int>(DeviceTable().fields.size());
      if (!s.refuseDevice.Bind(n + 1, std::int64_t{at}).Bind(n + 2, reason).Run(e)) return false;
    }
    for (const EventRow& ev : rows.events) {
      BindRow(s.refuseEvent, EventTable(), ev);
      const int n = static_cast<int>(EventTable().fields.size());
      if (!s.refuseEvent.Bind(n + 1, std::int64_t{at}).Bind(n + 2, reason).Run(e)) return false;
    }
    for (const LastSeenTouch& t : rows.touches)
      if (!s.refuseTouch.Bind(1, t.sensor).Bind(2, t.mac).Bind(3, std::int64_t{t.lastSeen})
               .Bind(4, std::int64_t{at}).Bind(5, reason).Run(e))
        return false;
    for (const Ipv6AddressRow& a : rows.ipv6) {
      BindRow(s.refuseIpv6, Ipv6AddressTable(), a);
      const int n = static_cast<int>(Ipv6AddressTable().fields.size());
      if (!s.refuseIpv6.Bind(n + 1, std::int64_t{at}).Bind(n + 2, reason).Run(e)) return false;
    }
    return true;
  }, error);
}

namespace {

bool VisitHeartbeats(SqliteStatement& q, const HeartbeatVisitor& visit, std::string& error) {
  SqliteStatement::Step step;
  HeartbeatRow row;
  bool read = true;
  while (read && (step = q.Next(error)) == SqliteStatement::Step::kRow) {
    read = ReadRow(q, HeartbeatTable(), nullptr, row, error);
    if (read && !visit(row)) {
      q.Reset();
      return true;
    }
  }
  q.Reset();
  return read && step != SqliteStatement::Step::kFailed;
}

}  // namespace

bool SpoolReader::Heartbeats(std::vector<HeartbeatRow>& out, std::string& error) {
  out.clear();
  const auto keep = [&](const HeartbeatRow& row) {
    out.push_back(row);
    return true;
  };
  if (VisitHeartbeats(s_->heartbeats, keep, error)) return true;
  error = shared_->Failure(db_.get(), error);
  return false;
}

std::unique_ptr<SpoolView> SpoolView::Open(const std::string& path, std::string& error) {
  std::unique_ptr<SpoolView> view(new SpoolView);
  view->file_ = SqliteFile::Open(path, kSpoolFile, FileRole::kReader, error);
  if (view->file_ == nullptr) return nullptr;
  return view;
}

std::int64_t SpoolView::Count(const char* sql, std::string& error) {
  SqliteStatement count;
  std::string why;
  std::int64_t n = -1;
  if (count.Prepare(file_->Db(), sql, why) && count.Next(why) == SqliteStatement::Step::kRow)
    n = count.Integer(0);
  if (n < 0) error = file_->Path() + ": " + why;
  return n;
}

std::int64_t SpoolView::Pending(std::string& error) {
  return Count("SELECT count(*) FROM queue", error);
}

std::int64_t SpoolView::Quarantined(std::string& error) {
  return Count("SELECT count(*) FROM quarantine", error);
}

bool SpoolView::Heartbeats(const HeartbeatVisitor& visit, std::string& error) {
  if (file_->Version() < kHeartbeatsSince) return true;
  SqliteStatement q;
  std::string why;
  if (q.Prepare(file_->Db(),
                SqliteSelect(HeartbeatTable(), file_->Version()) + " ORDER BY sensor", why) &&
      VisitHeartbeats(q, visit, why))
    return true;
  error = file_->Path() + ": " + why;
  return false;
}

bool ReadSpoolHeartbeats(const std::string& path, const HeartbeatVisitor& visit,
                         std::string& error) {
  const std::unique_ptr<SpoolView> view = SpoolView::Open(path, error);
  return view != nullptr && view->Heartbeats(visit, error);
}

}  // namespace quillan::inventory
