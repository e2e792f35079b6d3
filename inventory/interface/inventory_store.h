// The inventory's two roles: a reader (what `inventory`, `events` and a web
// view need) and a writer (the watcher). A SQLite file and a PostgreSQL
// database are both; a spool in front of a database is a writer only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "inventory_rows.h"
#include "reader_queries.h"

namespace quillan::inventory {

// What one sensor left in the store: its devices and the last event number it
// used, so that a restarted watcher goes on where it stopped.
struct SensorState {
  std::vector<DeviceRow> devices;
  std::int64_t lastSequence = 0;
};

// One transaction's worth of changes: all of it is stored, or none. A new
// kind of row here is carried by the watcher's writer too
// (inventory_writer.h packs what waits).
struct InventoryChange {
  std::vector<DeviceRow> devices;     // whole rows, inserted or replaced
  std::vector<LastSeenTouch> touches; // last-seen times of known rows
  std::vector<EventRow> events;       // sequences already given
  std::vector<HeartbeatRow> heartbeats;  // the latest of a sensor wins
  std::vector<Ipv6AddressRow> ipv6;      // merged into the stored ones
  bool Empty() const {
    return devices.empty() && touches.empty() && events.empty() && heartbeats.empty() &&
           ipv6.empty();
  }
};

// What a reader asks for. Empty sensor: every sensor. `since`: rows last seen
// (devices) or events happened at or after it; 0: all.
struct InventoryQuery {
  std::string sensor;
  Millis since = 0;
};

// Readers' visitors: return false to stop the walk.
using DeviceVisitor = std::function<bool(const DeviceRow&)>;
using EventVisitor = std::function<bool(const EventRow&)>;
using HeartbeatVisitor = std::function<bool(const HeartbeatRow&)>;
using Ipv6AddressVisitor = std::function<bool(const Ipv6AddressRow&)>;

// Every call returns false with `error` naming the cause when it fails.
class StoreWriter {
 public:
  virtual ~StoreWriter() = default;
  virtual bool LoadSensor(const std::string& sensor, SensorState& out, std::string& error) = 0;
  // A failed Commit has stored nothing; a successful one survives a power cut.
  virtual bool Commit(const InventoryChange& change, std::string& error) = 0;
  // A fault met beside the commits (a spool damaged under its forwarder)
  // that ends the watcher; empty while there is none. Any thread.
  virtual std::string Fault() { return ""; }
  // The database's refusal of this watcher for good while it lasts (a
  // spool's forwarder knows it); empty when there is none.
  virtual std::string Refusal() { return ""; }
  // Sends what waits, within the store's time for it, and ends its threads;
  // a store without any has nothing to do.
  virtual void Finish() {}
};

class InventoryReader {
 public:
  virtual ~InventoryReader() = default;
  // Devices sorted by MAC, then sensor. A stored value this version does not
  // know (an event kind, a state) ends the walk with an error naming the row.
  virtual bool VisitDevices(const InventoryQuery& query, const DeviceVisitor& visit,
                            std::string& error) = 0;
  // Events in the order they happened (time, sensor, sequence).
  virtual bool VisitEvents(const InventoryQuery& query, const EventVisitor& visit,
                           std::string& error) = 0;
  // The filtered, sorted and paged lists and the counts, each one query in
  // the database (reader_queries.h); rows stream to the visitor.
  virtual bool ListDevices(const DeviceListQuery& query, const DeviceVisitor& visit,
                           std::string& error) = 0;
  virtual bool ListEvents(const EventListQuery& query, const EventVisitor& visit,
                          std::string& error) = 0;
  virtual bool Count(CountOf what, const DeviceFilter& filter, std::size_t atMost,
                     std::vector<CountRow>& out, std::string& error) = 0;
  // Each sensor's latest heartbeat, by sensor name; `sensor` empty: every
  // sensor. An inventory older than heartbeats holds none.
  virtual bool VisitHeartbeats(const std::string& sensor, const HeartbeatVisitor& visit,
                               std::string& error) = 0;
  // The devices' IPv6 addresses by MAC, sensor and address; `mac` empty:
  // every device's. An inventory older than them holds none.
  virtual bool VisitIpv6Addresses(const std::string& mac, const Ipv6AddressVisitor& visit,
                                  std::string& error) = 0;
  // True when what was opened is no longer where it was opened (a SQLite
  // file removed, or replaced by a restore): a reader that stays should
  // open it again. A database server's is always where it was.
  virtual bool Moved() { return false; }
  // True when the reader took the file for unchanging (no writer had it
  // open, so it made no write-ahead log of its own beside it) and a writer
  // has since started: a reader that stays should open it again.
  virtual bool WriterStarted() { return false; }
  // True when the last call failed because the store did not answer: its
  // server went away, or gave no answer within the reader's limit. The
  // reader is spent then; one opened anew finds the server when it is back.
  virtual bool Unreachable() const { return false; }
};

// A store itself, both roles: for tools and tests. The watcher takes its
// writer from OpenWatchStore (watch_store.h), readers from
// OpenInventoryReader.
class InventoryStore : public StoreWriter, public InventoryReader {};

enum class StoreAccess {
  kWriter,  // the watcher: the only writer, creates what is missing
  kReader,  // `inventory`, `events`: changes nothing, works beside a writer
};

// Opens the store at `location` (a file path). Null with `error` naming the
// cause when it cannot: a file that is no inventory, one written by a newer
// version, one another writer holds; a refused file is left as it was.
std::unique_ptr<InventoryStore> OpenInventoryStore(const std::string& location,
                                                   StoreAccess access, std::string& error);

// How long a reader that answers people waits for a database server;
// zero: as long as the server takes (the command line's readers).
struct ReaderLimits {
  int connectSeconds = 10;
  int answerMs = 0;  // per statement, enforced by the server and, should it hang, here
};

// What `inventory` and `events` read through.
std::unique_ptr<InventoryReader> OpenInventoryReader(const std::string& location,
                                                     std::string& error,
                                                     const ReaderLimits& limits = {});

}  // namespace quillan::inventory
