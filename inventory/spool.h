// The watcher's local spool in front of a shared database: every change goes
// into a SQLite file first, in order, and leaves it only once the database
// has it. The file also keeps the sensor's devices, so a watcher that starts
// while the database is away still knows what it has seen.
//
// Two threads use it, each through its own connection: the watcher appends,
// the forwarder reads batches and removes what was delivered.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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

class Spool {
 public:
  // Opens or creates the file and takes it for this process alone. Null with
  // `error` when it is no spool, one of a newer version, or another watcher
  // holds it.
  static std::unique_ptr<Spool> Open(const std::string& path, std::int64_t limitBytes,
                                     std::string& error);
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Watcher side.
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
  // kept for `TakeTrimError`.
  bool Append(const InventoryChange& change, std::string& error);
  SpoolLosses Losses() const;
  // The last trim's failure, once; empty when there was none.
  std::string TakeTrimError();

  // This spool's random id, made on first use: with the host name it tells
  // the watcher that holds a sensor name (sensor_claim.h) across restarts.
  bool HolderId(std::string& id, std::string& error);

  // Forwarder side.
  // What of the losses the database has been told of, as a gap row.
  SpoolLosses Recorded() const;
  bool MarkRecorded(const SpoolLosses& losses, std::string& error);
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
  std::int64_t Quarantined(std::string& error);
  // Rows waiting.
  std::int64_t Pending(std::string& error);
  // The latest heartbeat of each sensor the spool has had.
  bool Heartbeats(std::vector<HeartbeatRow>& out, std::string& error);

  // Damage met by either side (SQLITE_CORRUPT, SQLITE_NOTADB): the whole
  // message, naming the file and what to do; empty while none was met.
  // Once damaged, the spool takes nothing more.
  std::string Damage() const;

 private:
  struct Statements;
  Spool();
  bool Prepare(std::string& error);
  bool Trim(std::string& error);
  std::int64_t UsedBytes();
  // "PATH: why", and when `db` met damage, what to do, noted for Damage.
  std::string Failure(sqlite3* db, const std::string& why);

  std::unique_ptr<SqliteFile> file_;  // the watcher's connection
  SqliteHandle forwarder_;            // the forwarder's
  std::unique_ptr<Statements> s_;
  std::int64_t limit_ = kDefaultSpoolLimit;
  std::atomic<bool> accepting_{false};
  mutable std::mutex lossesMutex_;
  SpoolLosses losses_;
  SpoolLosses recorded_;
  std::string trimError_;
  mutable std::mutex damageMutex_;
  std::string damage_;
};

}  // namespace quillan::inventory
