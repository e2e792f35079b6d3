/*
 * Keeps a sensor's changes in an SQLite file until they can be sent, beside a local copy of its
 * devices, its last event sequence and its latest heartbeat. Append writes on one connection; the
 * forwarder reads, removes and quarantines on a second, so each has its own prepared statements.
 * The sending side calls ReadBatch, deals with the rows, then calls Remove with the batch's last
 * id. When the file outgrows its limit while nothing is accepted, Trim drops the oldest rows and
 * counts them as losses. Damage met on either connection is remembered and stops further appends.
 */
#include "spool.h"

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "sqlite_rows.h"

namespace quillan::inventory {
namespace {

// "QSPL"; spools of version 1 carry no application id.
constexpr std::int32_t kSpoolApplicationId = 0x5153504C;
// Raising this needs a new entry in kExtraSteps, even an empty one, or the static_assert below
// fails.
constexpr int kSpoolVersion = 6;

// These numbers are stored in the file, and the touch is also written as a bare 2 in the SQL of
// Prepare, so they cannot be renumbered.
enum class RowKind : std::int64_t { kEvent = 0, kDevice = 1, kTouch = 2 };

// The losses table keeps what was dropped under a row kind, and what of it
// the database has been told of (a gap row) under the kind plus this.
constexpr std::int64_t kRecordedKinds = 100;

// The queue holds device rows, events and touches in one order, in the
// union of the declared columns: a column of both rows (sensor, mac...) is
// one column of the queue.
struct QueueColumn {
  const char* name;
  ColumnType type;
  // The schema version that brought the column: QueueTable leaves out columns newer than the
  // version it builds, and UpgradeSpool adds the column in the step to that version.
  int since;
  const char* fill;
  // Rows of older versions take the fill; rows of the other kind leave
  // the column alone.
  std::string Sql() const { return std::string(name) + " " + SqliteType(type) + " DEFAULT " + fill; }
};

// Device columns come first, then those event columns whose names are not there yet. For a shared
// name the device table's type, version and fill are the ones used.
std::vector<QueueColumn> QueueColumns() {
  std::vector<QueueColumn> columns;
  const auto add = [&](const auto& f) {
    for (const QueueColumn& c : columns)
      if (std::string(c.name) == f.name) return;
    columns.push_back({f.name, f.type, f.since, f.fill});
  };
  for (const auto& f : DeviceTable().fields) add(f);
  for (const auto& f : EventTable().fields) add(f);
  return columns;
}

// Gives the column's place in the result of the `batch` query, which selects id and row_kind and
// then the union in this same order: the first union column is at 2. An unknown name gives -1.
int QueueIndex(const char* name) {
  const std::vector<QueueColumn> columns = QueueColumns();
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (std::string(columns[i].name) == name) return static_cast<int>(i) + 2;  // after id, row_kind
  return -1;
}

// Maps each field of a row type to its place in the queue's wider result, so that ReadRow can pick
// a device or an event out of the same query.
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
  // The kind is written into the SQL itself, so the parameters start at ?1 with the row's first
  // field. A device row of three fields gives "1, ?1, ?2, ?3", and a refused one adds ?4 for the
  // time and ?5 for the reason.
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
  // An upgrade may build a table of an older version; leaving out the later columns lets the
  // following steps add them without meeting a duplicate.
  for (const QueueColumn& c : QueueColumns())
    if (c.since <= version) sql += ", " + c.Sql();
  return sql + ");";
}

constexpr char kQuarantineExtra[] = ", refused_at INTEGER NOT NULL, reason TEXT NOT NULL";

// Builds the current schema in one go. It has to agree with what the steps of UpgradeSpool lead
// to, since the same statements are prepared for new and upgraded files.
std::string CreateSpool() {
  return SqliteCreate(DeviceTable()) + QueueTable("queue", "", kSpoolVersion) +
         QueueTable("quarantine", kQuarantineExtra, kSpoolVersion) +
         "CREATE TABLE sensors(sensor TEXT PRIMARY KEY, last_sequence INTEGER NOT NULL)"
         " WITHOUT ROWID;"
         "CREATE TABLE losses(kind INTEGER PRIMARY KEY, count INTEGER NOT NULL);" +
         SqliteCreate(HeartbeatTable());
}

// Version 1 named the queue's row kind `kind` and the event's kind `event`,
// and the device table `devices`.
const char* const kExtraSteps[] = {
    "",
    "ALTER TABLE queue RENAME COLUMN kind TO row_kind;"
    "ALTER TABLE queue RENAME COLUMN event TO kind;"
    "ALTER TABLE devices RENAME TO device;",
    "",  // 3: the devices' flapping count, a gone event's last-seen time
    "",  // 4: the sensor's latest heartbeat, kept apart from the queue
    "",  // 5: nothing (the number PostgreSQL's fifth step took)
    "",  // 6: the devices' and events' VLAN (declared columns)
};
static_assert(std::size(kExtraSteps) == kSpoolVersion);

// The quarantine came with version 2, made with the columns of its time;
// later columns are added to it as to the queue.
constexpr int kQuarantineSince = 2;

// Gives the SQL of one step, from version `to` - 1 to `to`. The renames come first, because the
// added columns are meant for the tables under their present names.
std::string UpgradeSpool(int to) {
  std::string sql = kExtraSteps[to - 1] + SqliteAddColumns(DeviceTable(), to);
  std::vector<const char*> tables{"queue"};
  // In the step to version 2 the quarantine does not exist yet and is created below with that
  // version's columns; from version 3 on it is altered together with the queue.
  if (to > kQuarantineSince) tables.push_back("quarantine");
  for (const QueueColumn& c : QueueColumns())
    if (c.since == to)
      for (const char* table : tables)
        sql += std::string("ALTER TABLE ") + table + " ADD COLUMN " + c.Sql() + ";";
  if (to == kQuarantineSince) sql += QueueTable("quarantine", kQuarantineExtra, to);
  if (to == kHeartbeatsSince) sql += SqliteCreate(HeartbeatTable());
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

// Prepared once by Prepare and reused, each bound to the connection it was prepared on. A
// statement of one group must not be used from the other side, and all of them must be gone before
// their connection closes.
struct Spool::Statements {
  SqliteStatement queueDevice, queueEvent, queueTouch, putHeartbeat, backlog;
  SqliteStatement putDevice, touchDevice, raiseSequence;
  SqliteStatement sensorSequence, sensorDevices;
  SqliteStatement pageCount, freePages, pageSize, queueBytes;
  SqliteStatement dropTouches, dropOldest, saveLoss;
  // The forwarder's, on its own connection.
  SqliteStatement batch, remove, pending;
  SqliteStatement refuseDevice, refuseEvent, refuseTouch, refused, heartbeats;
};

Spool::Spool() = default;

// Makes the error text for a failed call on `db`. If DamageAdvice finds the connection's error to
// be damage, the advice is added and the first such text is kept in damage_, which Append checks
// before it writes.
std::string Spool::Failure(sqlite3* db, const std::string& why) {
  std::string text = file_->Path() + ": " + why;
  if (DamageAdvice(db, file_->Path()).empty()) return text;
  text += SpoolDamageAdvice(file_->Path());
  // Both connections report here, so damage_ has its own lock. Append and MarkRecorded come here
  // holding lossesMutex_, so that one is taken first; the opposite order elsewhere could deadlock.
  std::lock_guard<std::mutex> lock(damageMutex_);
  if (damage_.empty()) damage_ = text;
  return text;
}

std::string Spool::Damage() const {
  std::lock_guard<std::mutex> lock(damageMutex_);
  return damage_;
}

Spool::~Spool() {
  // SQLite does not close a connection cleanly while statements on it are open, so the statements
  // go first, then the forwarder's connection; file_ follows when the members are destroyed.
  s_.reset();
  forwarder_.reset();
}

// Gives a spool ready for use, or nullptr with `error` set. The second connection is made from the
// opened file, and the statements are prepared once both exist.
std::unique_ptr<Spool> Spool::Open(const std::string& path, std::int64_t limitBytes,
                                   std::string& error) {
  if (limitBytes < kSpoolFixedBytes) {
    error = path + ": a spool limit of " + std::to_string(limitBytes) +
            " bytes is below what the spool needs for itself (" +
            std::to_string(kSpoolFixedBytes) + " bytes: a batch in flight and its tables)";
    return nullptr;
  }
  std::unique_ptr<Spool> spool(new Spool);
  spool->limit_ = limitBytes;
  spool->file_ = SqliteFile::Open(path, kSpoolFile, FileRole::kWriter, error);
  if (spool->file_ == nullptr) return nullptr;
  spool->forwarder_ = spool->file_->Another(error);
  if (spool->forwarder_ == nullptr || !spool->Prepare(error)) return nullptr;
  SqliteStatement losses;
  std::string why;
  if (!losses.Prepare(spool->file_->Db(), "SELECT kind, count FROM losses", why)) {
    error = path + ": " + why;
    return nullptr;
  }
  while (losses.Next(why) == SqliteStatement::Step::kRow) {
    const std::int64_t stored = losses.Integer(0);
    SpoolLosses& into = stored >= kRecordedKinds ? spool->recorded_ : spool->losses_;
    // Stored kind 101 is 100 + 1, the devices the database has been told of; plain 1 is the
    // devices dropped.
    const auto kind = static_cast<RowKind>(stored % kRecordedKinds);
    (kind == RowKind::kTouch   ? into.touches
     : kind == RowKind::kEvent ? into.events
                               : into.devices) = losses.Integer(1);
  }
  return spool;
}

// Compiles every statement against its connection, `w` for the writer and `f` for the forwarder.
// It runs after the file has reached the current version, as the SQL names today's columns.
bool Spool::Prepare(std::string& error) {
  s_ = std::make_unique<Statements>();
  Statements& s = *s_;
  sqlite3* w = file_->Db();
  sqlite3* f = forwarder_.get();
  const std::string devices = SqliteSelect(DeviceTable(), kSpoolVersion);
  std::string union_;
  // Must keep the order of QueueColumns, since QueueIndex counts places in the `batch` result from
  // it.
  for (const QueueColumn& c : QueueColumns()) union_ += std::string(", ") + c.name;
  const struct {
    SqliteStatement* statement;
    sqlite3* db;
    std::string sql;
  } plans[] = {
      {&s.queueDevice, w, QueueInsert(DeviceTable(), RowKind::kDevice)},
      {&s.queueEvent, w, QueueInsert(EventTable(), RowKind::kEvent)},
      {&s.queueTouch, w, "INSERT INTO queue(row_kind, sensor, mac, last_seen) VALUES(2, ?1, ?2, ?3)"},
      {&s.putDevice, w, SqlitePut(DeviceTable())},
      {&s.touchDevice, w,
       "UPDATE device SET last_seen = max(last_seen, ?3) WHERE sensor = ?1 AND mac = ?2"},
      {&s.raiseSequence, w,
       "INSERT INTO sensors(sensor, last_sequence) VALUES(?1, ?2) ON CONFLICT(sensor)"
       " DO UPDATE SET last_sequence = max(last_sequence, excluded.last_sequence)"},
      {&s.sensorSequence, w, "SELECT last_sequence FROM sensors WHERE sensor = ?1"},
      {&s.sensorDevices, w, devices + " WHERE sensor = ?1 ORDER BY mac"},
      {&s.pageCount, w, "PRAGMA page_count"},
      {&s.freePages, w, "PRAGMA freelist_count"},
      {&s.pageSize, w, "PRAGMA page_size"},
      {&s.queueBytes, w, "SELECT coalesce(sum(pgsize - unused), 0) FROM dbstat WHERE name = 'queue'"},
      {&s.dropTouches, w,
       "DELETE FROM queue WHERE id IN (SELECT id FROM queue WHERE row_kind = 2 ORDER BY id"
       " LIMIT 1000) RETURNING row_kind"},
      {&s.dropOldest, w,
       "DELETE FROM queue WHERE id IN (SELECT id FROM queue ORDER BY id LIMIT 1000)"
       " RETURNING row_kind"},
      {&s.saveLoss, w, "INSERT OR REPLACE INTO losses(kind, count) VALUES(?1, ?2)"},
      {&s.batch, f, "SELECT id, row_kind" + union_ + " FROM queue ORDER BY id LIMIT ?1"},
      {&s.remove, f, "DELETE FROM queue WHERE id <= ?1"},
      {&s.pending, f, "SELECT count(*) FROM queue"},
      {&s.refuseDevice, f, QueueInsert(DeviceTable(), RowKind::kDevice, true)},
      {&s.refuseEvent, f, QueueInsert(EventTable(), RowKind::kEvent, true)},
      {&s.refuseTouch, f,
       "INSERT INTO quarantine(row_kind, sensor, mac, last_seen, refused_at, reason)"
       " VALUES(2, ?1, ?2, ?3, ?4, ?5)"},
      {&s.refused, f, "SELECT count(*) FROM quarantine"},
      {&s.putHeartbeat, w, SqlitePut(HeartbeatTable())},
      {&s.backlog, w, "SELECT count(*) FROM queue"},
      {&s.heartbeats, f, SqliteSelect(HeartbeatTable(), kSpoolVersion) + " ORDER BY sensor"},
  };
  std::string why;
  for (const auto& p : plans)
    if (!p.statement->Prepare(p.db, p.sql, why)) {
      error = file_->Path() + ": " + why;
      return false;
    }
  return true;
}

// Reads back what the spool remembers of a sensor: its last sequence and its devices, ordered by
// mac. `known` is false when the sensor has no sequence row, which is not an error; the function
// still returns true.
bool Spool::LoadSensor(const std::string& sensor, SensorState& out, bool& known,
                       std::string& error) {
  Statements& s = *s_;
  out = SensorState{};
  std::string why;
  s.sensorSequence.Bind(1, sensor);
  const SqliteStatement::Step found = s.sensorSequence.Next(why);
  known = found == SqliteStatement::Step::kRow;
  if (known) out.lastSequence = s.sensorSequence.Integer(0);
  s.sensorSequence.Reset();
  // A failed first query skips the second and keeps its error text in `why`.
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
    // Resetting ends the read and lets the statement be bound again for the next sensor.
    s.sensorDevices.Reset();
  }
  if (step != SqliteStatement::Step::kFailed) return true;
  error = Failure(file_->Db(), why);
  return false;
}

// Takes a sensor's state into the local copy without queueing it, so these rows are not sent.
// Devices and sequence are committed together, and an error at any step skips the rest and the
// commit.
bool Spool::Adopt(const std::string& sensor, const SensorState& state, std::string& error) {
  Statements& s = *s_;
  SqliteTransaction transaction(file_->Db());
  std::string why;
  bool ok = transaction.Begin(why);
  for (const DeviceRow& d : state.devices) {
    if (!ok) break;
    BindRow(s.putDevice, DeviceTable(), d);
    ok = s.putDevice.Run(why);
  }
  // The sequence is only raised: with 40 stored, adopting 35 leaves 40.
  ok = ok && s.raiseSequence.Bind(1, sensor).Bind(2, std::int64_t{state.lastSequence}).Run(why) &&
       transaction.Commit(why);
  if (!ok) error = Failure(file_->Db(), why);
  return ok;
}

// Writes a whole change in one transaction, so the queue, the local device copy and the sequence
// cannot disagree after a crash. Returns true once the change is committed, even if the trim after
// it fails; that error waits for TakeTrimError.
bool Spool::Append(const InventoryChange& change, std::string& error) {
  if (change.Empty()) return true;
  // Nothing is written past damage, whichever connection met it.
  if (error = Damage(); !error.empty()) return false;
  Statements& s = *s_;
  SqliteTransaction transaction(file_->Db());
  std::string why;
  bool ok = transaction.Begin(why);
  for (const EventRow& e : change.events) {
    if (!ok) break;
    BindRow(s.queueEvent, EventTable(), e);
    // The sequence is raised in the same transaction as its event, so LoadSensor gives a number no
    // lower than that of any event committed here.
    ok = s.queueEvent.Run(why) &&
         s.raiseSequence.Bind(1, e.sensor).Bind(2, std::int64_t{e.sequence}).Run(why);
  }
  for (const DeviceRow& d : change.devices) {
    if (!ok) break;
    // The same row goes to the queue to be sent and to the device table as the sensor's present
    // state.
    BindRow(s.queueDevice, DeviceTable(), d);
    BindRow(s.putDevice, DeviceTable(), d);
    ok = s.queueDevice.Run(why) && s.putDevice.Run(why);
  }
  for (const LastSeenTouch& t : change.touches) {
    if (!ok) break;
    // The local copy takes the larger time, so a late touch does not set last_seen back; a touch
    // for a device not in the copy changes nothing there.
    ok = s.queueTouch.Bind(1, t.sensor).Bind(2, t.mac).Bind(3, std::int64_t{t.lastSeen}).Run(why) &&
         s.touchDevice.Bind(1, t.sensor).Bind(2, t.mac).Bind(3, std::int64_t{t.lastSeen}).Run(why);
  }
  // A heartbeat waits apart from the queue, only the latest: a full spool
  // never drops it. It says how much waits, this change's rows included.
  for (const HeartbeatRow& h : change.heartbeats) {
    if (!ok) break;
    HeartbeatRow row = h;
    // Counted on the writer's connection inside the open transaction, which sees its own
    // uncommitted rows: with 5 waiting and 2 added by this change, the heartbeat says 7.
    ok = s.backlog.Next(why) == SqliteStatement::Step::kRow;
    if (ok) row.spoolBacklog = s.backlog.Integer(0);
    s.backlog.Reset();
    BindRow(s.putHeartbeat, HeartbeatTable(), row);
    ok = ok && s.putHeartbeat.Run(why);
  }
  if (!ok || !transaction.Commit(why)) {
    error = Failure(file_->Db(), "cannot write: " + why);
    return false;
  }
  // What is committed stays committed: a trim that fails is said, not
  // taken for a lost change.
  std::string trimWhy;
  if (!Trim(trimWhy)) {
    std::lock_guard<std::mutex> lock(lossesMutex_);
    trimError_ = Failure(file_->Db(), "cannot trim the spool: " + trimWhy);
  }
  return true;
}

// Gives the size that Trim compares with the limit: the file's pages in use, or the queue's bytes
// alone once the file is past the limit. In that case a large device table does not by itself
// cause rows to be dropped.
std::int64_t Spool::UsedBytes() {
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
  if (file <= limit_) return file;
  return number(s.queueBytes);
}

void Spool::SetAccepting(bool accepting) { accepting_ = accepting; }

// Drops queue rows until the size is at most the target, first touches, then the oldest rows of
// whatever kind. Touches go first because each carries only a last-seen time. Rows go up to 1000
// at a time, each lot in its own transaction, so the write lock is not held for the whole trim.
bool Spool::Trim(std::string& error) {
  // While the database takes what is sent, the queue drains: nothing goes.
  if (accepting_ || UsedBytes() <= limit_) return true;
  Statements& s = *s_;
  // Down to nine tenths, so that a full spool does not trim on every write.
  const std::int64_t target = limit_ / 10 * 9;
  SpoolLosses dropped;
  for (SqliteStatement* drop : {&s.dropTouches, &s.dropOldest}) {
    while (UsedBytes() > target) {
      SqliteTransaction transaction(file_->Db());
      if (!transaction.Begin(error)) return false;
      SqliteStatement::Step step;
      int rows = 0;
      // Counted per lot and added to `dropped` only after the commit, so rows of a lot that was
      // not committed are not counted as lost.
      SpoolLosses these;
      // The DELETE returns the kind of each row it removes, which is how the losses are told
      // apart.
      while ((step = drop->Next(error)) == SqliteStatement::Step::kRow) {
        ++rows;
        const auto kind = static_cast<RowKind>(drop->Integer(0));
        ++(kind == RowKind::kTouch ? these.touches
           : kind == RowKind::kEvent ? these.events : these.devices);
      }
      drop->Reset();
      if (step == SqliteStatement::Step::kFailed || !transaction.Commit(error)) return false;
      dropped.touches += these.touches;
      dropped.events += these.events;
      dropped.devices += these.devices;
      // Nothing left of this kind to delete, though the size may still be above the target;
      // without this the loop would not end.
      if (rows == 0) break;
    }
  }
  std::lock_guard<std::mutex> lock(lossesMutex_);
  losses_.touches += dropped.touches;
  losses_.events += dropped.events;
  losses_.devices += dropped.devices;
  // Running totals are saved, not increments, which is why the statement can replace the row. Open
  // reads them back, so the counts go on after a restart.
  const std::pair<RowKind, std::int64_t> counts[] = {{RowKind::kTouch, losses_.touches},
                                                      {RowKind::kEvent, losses_.events},
                                                      {RowKind::kDevice, losses_.devices}};
  for (const auto& [kind, count] : counts)
    if (!s.saveLoss.Bind(1, static_cast<std::int64_t>(kind)).Bind(2, count).Run(error))
      return false;
  return true;
}

SpoolLosses Spool::Losses() const {
  std::lock_guard<std::mutex> lock(lossesMutex_);
  return losses_;
}

// Hands over the last trim error and clears it, so each is reported once; empty means there was
// none.
std::string Spool::TakeTrimError() {
  std::lock_guard<std::mutex> lock(lossesMutex_);
  return std::exchange(trimError_, std::string());
}

// Reads up to maxRows queue rows in id order and folds those of one device together. Nothing is
// deleted: the rows stay until Remove is called with lastId. On false, `out` may hold part of a
// batch and is not to be used.
bool Spool::ReadBatch(std::size_t maxRows, SpoolBatch& out, std::string& error) {
  out = SpoolBatch{};
  SqliteStatement& rows = s_->batch;
  // Worked out once, as the declared columns do not change while the program runs.
  static const std::vector<int> deviceAt = QueueIndexes(DeviceTable());
  static const std::vector<int> eventAt = QueueIndexes(EventTable());
  static const int sensorAt = QueueIndex("sensor"), macAt = QueueIndex("mac"),
                   lastSeenAt = QueueIndex("last_seen");
  rows.Bind(1, static_cast<std::int64_t>(maxRows));
  // From (sensor, mac) to the row's index in the change's lists. Indexes stay right when a list
  // grows, where pointers would not.
  std::map<std::pair<std::string, std::string>, std::size_t> devices, touches;
  std::string why;
  SqliteStatement::Step step;
  bool read = true;
  while (read && (step = rows.Next(why)) == SqliteStatement::Step::kRow) {
    out.lastId = rows.Integer(0);
    // Counts queue rows before folding: a device row, its touch and a second device row with ids
    // 5, 6 and 7 make one device, with rows 3 and lastId 7.
    ++out.rows;
    const auto kind = static_cast<RowKind>(rows.Integer(1));
    const auto key = std::make_pair(rows.Text(sensorAt), rows.Text(macAt));
    if (kind == RowKind::kEvent) {
      EventRow e;
      read = ReadRow(rows, EventTable(), eventAt.data(), e, why);
      out.change.events.push_back(std::move(e));
    } else if (kind == RowKind::kDevice) {
      DeviceRow d;
      read = ReadRow(rows, DeviceTable(), deviceAt.data(), d, why);
      // emplace leaves an existing entry alone, so `at` then points to the earlier row and the
      // later one is merged into it.
      const auto [at, fresh] = devices.emplace(key, out.change.devices.size());
      if (fresh)
        out.change.devices.push_back(std::move(d));
      else
        MergeRow(DeviceTable(), out.change.devices[at->second], d);
    } else {
      const std::int64_t lastSeen = rows.Integer(lastSeenAt);
      if (const auto at = devices.find(key); at != devices.end()) {
        DeviceRow& kept = out.change.devices[at->second];
        // A touch after its device's row in the batch needs no entry of its own: lastSeen 100 with
        // touches 160 and 150 ends at 160. A touch that comes before the row stays a separate
        // touch.
        kept.lastSeen = std::max(kept.lastSeen, lastSeen);
      } else if (const auto [t, fresh] = touches.emplace(key, out.change.touches.size()); fresh) {
        out.change.touches.push_back(LastSeenTouch{key.first, key.second, lastSeen});
      } else {
        auto& kept = out.change.touches[t->second].lastSeen;
        kept = std::max(kept, lastSeen);
      }
    }
  }
  // Ends the read, so the forwarder's connection does not hold an old view of the file between
  // batches.
  rows.Reset();
  if (read && step != SqliteStatement::Step::kFailed) return true;
  error = Failure(forwarder_.get(), why);
  return false;
}

// Deletes by id range, so every queue row that ReadBatch folded into the batch goes with it. Call
// it only when the batch has been sent or quarantined, as the rows cannot be read again
// afterwards.
bool Spool::Remove(std::int64_t upToId, std::string& error) {
  if (s_->remove.Bind(1, upToId).Run(error)) return true;
  error = Failure(forwarder_.get(), error);
  return false;
}

// Stores refused rows with the time and reason, all or none. It does not touch the queue, so the
// caller still has to Remove them, and heartbeats in the change are not stored.
bool Spool::Quarantine(const InventoryChange& rows, Millis at, const std::string& reason,
                       std::string& error) {
  Statements& s = *s_;
  const std::int64_t fields[] = {static_cast<std::int64_t>(DeviceTable().fields.size()),
                                 static_cast<std::int64_t>(EventTable().fields.size())};
  SqliteTransaction transaction(forwarder_.get());
  bool ok = transaction.Begin(error);
  for (const DeviceRow& d : rows.devices) {
    if (!ok) break;
    BindRow(s.refuseDevice, DeviceTable(), d);
    // Time and reason follow the row's own parameters, as QueueInsert numbers them: after 12
    // fields they are 13 and 14.
    const int n = static_cast<int>(fields[0]);
    ok = s.refuseDevice.Bind(n + 1, std::int64_t{at}).Bind(n + 2, reason).Run(error);
  }
  for (const EventRow& e : rows.events) {
    if (!ok) break;
    BindRow(s.refuseEvent, EventTable(), e);
    const int n = static_cast<int>(fields[1]);
    ok = s.refuseEvent.Bind(n + 1, std::int64_t{at}).Bind(n + 2, reason).Run(error);
  }
  for (const LastSeenTouch& t : rows.touches) {
    if (!ok) break;
    // A touch has only these columns; the rest of the quarantine row takes the declared defaults.
    ok = s.refuseTouch.Bind(1, t.sensor).Bind(2, t.mac).Bind(3, std::int64_t{t.lastSeen})
             .Bind(4, std::int64_t{at}).Bind(5, reason).Run(error);
  }
  if (ok && transaction.Commit(error)) return true;
  error = Failure(forwarder_.get(), error);
  return false;
}

// Gives -1 when the count fails, so that an error is not taken for an empty quarantine.
std::int64_t Spool::Quarantined(std::string& error) {
  SqliteStatement& count = s_->refused;
  std::int64_t n = -1;
  if (count.Next(error) == SqliteStatement::Step::kRow) n = count.Integer(0);
  count.Reset();
  return n;
}

// Reads the latest heartbeats in sensor order, on the forwarder's connection. On false, `out` may
// hold the rows read before the failure.
bool Spool::Heartbeats(std::vector<HeartbeatRow>& out, std::string& error) {
  out.clear();
  SqliteStatement& q = s_->heartbeats;
  SqliteStatement::Step step;
  HeartbeatRow row;
  bool read = true;
  while (read && (step = q.Next(error)) == SqliteStatement::Step::kRow) {
    read = ReadRow(q, HeartbeatTable(), nullptr, row, error);
    if (read) out.push_back(row);
  }
  q.Reset();
  if (read && step != SqliteStatement::Step::kFailed) return true;
  error = Failure(forwarder_.get(), error);
  return false;
}

// Reads heartbeats straight from a spool file, without a Spool object and with the reader's role.
// A file older than the heartbeat table gives true with no visit, and a later one is queried with
// the columns of its own version.
bool ReadSpoolHeartbeats(const std::string& path, const HeartbeatVisitor& visit,
                         std::string& error) {
  const std::unique_ptr<SqliteFile> file =
      SqliteFile::Open(path, kSpoolFile, FileRole::kReader, error);
  if (file == nullptr) return false;
  if (file->Version() < kHeartbeatsSince) return true;
  SqliteStatement q;
  std::string why;
  if (!q.Prepare(file->Db(), SqliteSelect(HeartbeatTable(), file->Version()) + " ORDER BY sensor",
                 why)) {
    error = path + ": " + why;
    return false;
  }
  SqliteStatement::Step step;
  HeartbeatRow row;
  while ((step = q.Next(why)) == SqliteStatement::Step::kRow) {
    // Leaves `step` at kRow, so the check after the loop reports the failed row as an error
    // instead of taking it for the end.
    if (!ReadRow(q, HeartbeatTable(), nullptr, row, why)) break;
    // The visitor ends the reading by returning false; that is a success, not an error.
    if (!visit(row)) return true;
  }
  if (step == SqliteStatement::Step::kDone) return true;
  error = path + ": " + why;
  return false;
}

std::int64_t Spool::Pending(std::string& error) {
  SqliteStatement& count = s_->pending;
  std::int64_t n = -1;
  if (count.Next(error) == SqliteStatement::Step::kRow) n = count.Integer(0);
  count.Reset();
  return n;
}

// Gives an id that stays with this spool file: made at the first call, then read back. A new spool
// file gets a new one.
bool Spool::HolderId(std::string& id, std::string& error) {
  // Kept beside the versioned tables: a spool without it is simply one that
  // has not needed it yet.
  sqlite3* db = file_->Db();
  if (!ExecuteSql(db, "CREATE TABLE IF NOT EXISTS holder(id TEXT NOT NULL)", error)) return false;
  SqliteStatement read;
  if (!read.Prepare(db, "SELECT id FROM holder", error)) return false;
  const SqliteStatement::Step step = read.Next(error);
  if (step == SqliteStatement::Step::kFailed) return false;
  if (step == SqliteStatement::Step::kRow) {
    id = read.Text(0);
    return true;
  }
  std::random_device random;
  static const char kHex[] = "0123456789abcdef";
  id.clear();
  // Each digit takes the low 4 bits of a random number, so the 16 digits carry 64 bits.
  for (int i = 0; i < 16; ++i) id += kHex[random() & 15];
  SqliteStatement write;
  return write.Prepare(db, "INSERT INTO holder(id) VALUES(?1)", error) &&
         write.Bind(1, id).Next(error) == SqliteStatement::Step::kDone;
}

// What the database has been told of, in the same running totals as Losses, so the difference of
// the two is what is still to be told.
SpoolLosses Spool::Recorded() const {
  std::lock_guard<std::mutex> lock(lossesMutex_);
  return recorded_;
}

// Takes the totals now recorded in the database, not the amount added. recorded_ changes only
// after all three are saved, so a failed save leaves the gap to be told again.
bool Spool::MarkRecorded(const SpoolLosses& losses, std::string& error) {
  std::lock_guard<std::mutex> lock(lossesMutex_);
  SqliteStatement save;
  // Prepared here on the forwarder's connection, because the `saveLoss` statement belongs to the
  // writer's.
  if (!save.Prepare(forwarder_.get(), "INSERT OR REPLACE INTO losses(kind, count) VALUES(?1, ?2)",
                    error))
    return false;
  const std::pair<RowKind, std::int64_t> counts[] = {{RowKind::kTouch, losses.touches},
                                                      {RowKind::kEvent, losses.events},
                                                      {RowKind::kDevice, losses.devices}};
  for (const auto& [kind, count] : counts)
    if (!save.Bind(1, static_cast<std::int64_t>(kind) + kRecordedKinds).Bind(2, count).Run(error)) {
      error = Failure(forwarder_.get(), error);
      return false;
    }
  recorded_ = losses;
  return true;
}

}  // namespace quillan::inventory
