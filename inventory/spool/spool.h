// The watcher's local spool in front of a shared database: every change goes
// into a SQLite file first, in order, and leaves it only once the database
// has it. The file also keeps the sensor's devices, so a watcher that starts
// while the database is away still knows what it has seen.
//
// A spool has two sides, each an object of its own with a connection of its
// own, for the two threads that use it: the watcher appends through the
// writer, the forwarder reads batches and removes what was delivered through
// the reader. Neither side shares its connection, so no thread can ever step
// a statement on another's. What the sides tell each other (the losses, the
// database taking rows, damage met) holds no connection. Anything else that
// looks at a spool (a test, `quillan sensors`) does so through a SpoolView,
// with a connection of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "inventory_store.h"
#include "sqlite_file.h"
#include "sqlite_statement.h"

namespace quillan::inventory {

constexpr std::int64_t kDefaultSpoolLimit = 100ll * 1024 * 1024;
// The least limit a spool takes: its tables and one batch's worth waiting.
constexpr std::int64_t kSpoolFixedBytes = 256 * 1024;

// What a full spool had to let go, since it was made.
struct SpoolLosses {
  std::int64_t touches = 0;  // last-seen updates: only time resolution lost
  std::int64_t events = 0;
  std::int64_t devices = 0;
  bool operator==(const SpoolLosses&) const = default;
};

// The oldest rows waiting, merged into one change: device rows and touches
// of one (sensor, MAC) folded into one.
struct SpoolBatch {
  InventoryChange change;
  std::int64_t lastId = 0;  // remove up to here once delivered
  std::size_t rows = 0;
};

// The heartbeats a spool keeps, read beside its running watcher (`quillan
// sensors --db SPOOL`): what a sensor says of itself while its database is
// away or refuses it. A spool older than heartbeats holds none.
bool ReadSpoolHeartbeats(const std::string& path, const HeartbeatVisitor& visit,
                         std::string& error);

class SpoolWriter;
class SpoolReader;
struct SpoolShared;

// Both sides of one spool file. The file is held for this process alone
// while either side lives.
struct Spool {
  // Opens or creates the file and takes it for this process alone. Null with
  // `error` when it is no spool, one of a newer version, or another watcher
  // holds it.
  static std::unique_ptr<Spool> Open(const std::string& path, std::int64_t limitBytes,
                                     std::string& error);
  ~Spool();
  std::string path;
  std::unique_ptr<SpoolWriter> writer;
  std::unique_ptr<SpoolReader> reader;
};

// The watcher's side.
class SpoolWriter {
 public:
  ~SpoolWriter();
  SpoolWriter(const SpoolWriter&) = delete;
  SpoolWriter& operator=(const SpoolWriter&) = delete;

  // `known` is false when the spool has never seen the sensor.
  bool LoadSensor(const std::string& sensor, SensorState& out, bool& known, std::string& error);
  // Takes a sensor's state from elsewhere (the database, for a new spool)
  // without queueing it for delivery.
  bool Adopt(const std::string& sensor, const SensorState& state, std::string& error);
  // One durable transaction: the devices, the queue and the sensor's last
  // sequence; true once it is committed. When what waits to be sent (the
  // queue alone: not the spool's devices, nor its journal) passes the limit
  // while the database is not taking it, the oldest touches go first, then
  // the oldest other rows; `Losses` counts them, and a trim that failed is
  // kept for the reader's `TakeTrimError`.
  bool Append(const InventoryChange& change, std::string& error);
  SpoolLosses Losses() const;
  // This spool's random id, made on first use: with the host name it tells
  // the watcher that holds a sensor name (sensor_claim.h) across restarts.
  bool HolderId(std::string& id, std::string& error);
  // Damage met by either side (SQLITE_CORRUPT, SQLITE_NOTADB): the whole
  // message, naming the file and what to do; empty while none was met.
  // Once damaged, the spool takes nothing more.
  std::string Damage() const;

 private:
  friend struct Spool;
  struct Statements;
  explicit SpoolWriter(std::shared_ptr<SpoolShared> shared);
  bool Prepare(std::string& error);
  bool Trim(std::string& error);
  std::int64_t UsedBytes();

  std::shared_ptr<SpoolShared> shared_;
  std::unique_ptr<Statements> s_;
};

// The forwarder's side.
class SpoolReader {
 public:
  ~SpoolReader();
  SpoolReader(const SpoolReader&) = delete;
  SpoolReader& operator=(const SpoolReader&) = delete;

  // What the writer had to drop, and what of it the database has been told
  // of, as a gap row.
  SpoolLosses Losses() const;
  SpoolLosses Recorded() const;
  bool MarkRecorded(const SpoolLosses& losses, std::string& error);
  // The writer's last trim failure, once; empty when there was none.
  std::string TakeTrimError();
  // Whether the database is taking what is sent: while it is, nothing is
  // dropped, however far the queue passes its limit.
  void SetAccepting(bool accepting);
  bool ReadBatch(std::size_t maxRows, SpoolBatch& out, std::string& error);
  bool Remove(std::int64_t upToId, std::string& error);
  // Keeps rows the database refused, with its reason, in the spool's
  // `quarantine` table, where they wait for a person rather than block what
  // follows them.
  bool Quarantine(const InventoryChange& rows, Millis at, const std::string& reason,
                  std::string& error);
  // The latest heartbeat of each sensor the spool has had.
  bool Heartbeats(std::vector<HeartbeatRow>& out, std::string& error);
  std::string Damage() const;

 private:
  friend struct Spool;
  struct Statements;
  SpoolReader(std::shared_ptr<SpoolShared> shared, SqliteHandle db);
  bool Prepare(std::string& error);

  std::shared_ptr<SpoolShared> shared_;
  SqliteHandle db_;
  std::unique_ptr<Statements> s_;
};

// A spool looked at beside the watcher that holds it, through a read-only
// connection of the caller's own.
class SpoolView {
 public:
  static std::unique_ptr<SpoolView> Open(const std::string& path, std::string& error);
  // Rows waiting to be sent; -1 with `error`.
  std::int64_t Pending(std::string& error);
  // Rows the database refused; -1 with `error`.
  std::int64_t Quarantined(std::string& error);
  bool Heartbeats(const HeartbeatVisitor& visit, std::string& error);

 private:
  SpoolView() = default;
  std::int64_t Count(const char* sql, std::string& error);
  std::unique_ptr<SqliteFile> file_;
};

}  // namespace quillan::inventory
