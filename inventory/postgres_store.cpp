/*
 * Stores devices and events in PostgreSQL through libpq. A write turns a batch of rows into one
 * array per column, and the SQL's unnest zips the arrays back into rows; Commit wraps the whole
 * change in one transaction. A read goes through Select, which runs the query and hands each row
 * to a callback that picks columns by position, so a SELECT list and its reader must change
 * together. Times cross the connection as epoch milliseconds.
 */
#include "postgres_store.h"

#include <vector>

#include "postgres_result.h"
#include "postgres_schema.h"

namespace quillan::inventory {
namespace {

// Text and numbers travel as array literals, one parameter per column, so a
// batch is one statement whatever its size, and no value is ever SQL text.
class ArrayLiteral {
 public:
  // Text is quoted in every case, so a comma, a brace or the word NULL inside it stays plain text.
  void Add(const std::string& value) {
    Separate();
    text_ += '"';
    for (const char ch : value) {
      if (ch == '"' || ch == '\\') text_ += '\\';
      text_ += ch;
    }
    text_ += '"';
  }
  void Add(long long value) {
    Separate();
    text_ += std::to_string(value);
  }
  std::string Done() const { return text_ + "}"; }

 private:
  // A length of 1 means that only the opening brace is there, so the first element gets no comma:
  // 7 and 8 give {7,8}.
  void Separate() { text_ += text_.size() == 1 ? "" : ","; }
  std::string text_ = "{";
};

bool Run(PGconn* c, const char* sql, const std::vector<std::string>& parameters,
         std::string& error) {
  // These pointers borrow from `parameters`, which outlives the call. The null types leave typing
  // to the casts in the SQL; null lengths and formats mean zero-terminated text.
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  return Result(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(),
                             nullptr, nullptr, 0))
      .Ok(c, error);
}

// Both macros are joined to string literals, so their argument must be one too. 1500 is written as
// the epoch plus 1.5 seconds and read back as 1.5 * 1000.
#define QUILLAN_MILLIS(column) "(extract(epoch FROM " column ") * 1000)::bigint"
#define QUILLAN_TIME(millis) "('epoch'::timestamptz + " millis " * interval '1 millisecond')"

// Element n of each array belongs to event n. An event already stored under its sensor and
// sequence is skipped, so a batch sent again adds nothing.
const char kInsertEvents[] =
    "INSERT INTO quillan_events (sensor, sequence, kind, time, mac, model, ip, old_ip, adapter, "
    "old_adapter) SELECT s, q, k, " QUILLAN_TIME("t") ", m, mo, i, oi, a, oa FROM "
    "unnest($1::text[], $2::bigint[], $3::text[], $4::bigint[], $5::text[], $6::text[], "
    "$7::text[], $8::text[], $9::text[], $10::text[]) AS v(s, q, k, t, m, mo, i, oi, a, oa) "
    "ON CONFLICT (sensor, sequence) DO NOTHING";

// A batch may name a (sensor, mac) only once: PostgreSQL refuses to update one row twice in an ON
// CONFLICT statement. Incoming model, ip and adapter win, while the times only widen: stored 100
// to 500 and incoming 200 to 400 stay 100 to 500.
const char kUpsertDevices[] =
    "INSERT INTO quillan_devices AS d (sensor, mac, model, ip, adapter, first_seen, last_seen) "
    "SELECT s, m, mo, i, a, " QUILLAN_TIME("f") ", " QUILLAN_TIME("l") " FROM "
    "unnest($1::text[], $2::text[], $3::text[], $4::text[], $5::text[], $6::bigint[], "
    "$7::bigint[]) AS v(s, m, mo, i, a, f, l) "
    "ON CONFLICT (sensor, mac) DO UPDATE SET model = EXCLUDED.model, ip = EXCLUDED.ip, "
    "adapter = EXCLUDED.adapter, first_seen = LEAST(d.first_seen, EXCLUDED.first_seen), "
    "last_seen = GREATEST(d.last_seen, EXCLUDED.last_seen)";

// A touch for a device without a row changes nothing and is no error. GREATEST keeps a late touch
// from moving last_seen back.
const char kTouchDevices[] =
    "UPDATE quillan_devices AS d SET last_seen = GREATEST(d.last_seen, " QUILLAN_TIME("v.l") ") "
    "FROM unnest($1::text[], $2::text[], $3::bigint[]) AS v(s, m, l) "
    "WHERE d.sensor = v.s AND d.mac = v.m";

const char kSelectDevices[] =
    "SELECT sensor, mac, model, ip, adapter, " QUILLAN_MILLIS("first_seen") ", "
    QUILLAN_MILLIS("last_seen") " FROM quillan_devices "
    "WHERE ($1 = '' OR sensor = $1) AND last_seen >= " QUILLAN_TIME("$2::bigint")
    " ORDER BY mac, sensor";

// Sensor and sequence settle the order of events that share a millisecond.
const char kSelectEvents[] =
    "SELECT sequence, sensor, kind, " QUILLAN_MILLIS("time") ", mac, model, ip, old_ip, "
    "adapter, old_adapter FROM quillan_events "
    "WHERE ($1 = '' OR sensor = $1) AND time >= " QUILLAN_TIME("$2::bigint")
    " ORDER BY time, sensor, sequence";

bool InsertEvents(PGconn* c, const std::vector<EventRow>& events, std::string& error) {
  if (events.empty()) return true;
  ArrayLiteral s, q, k, t, m, mo, i, oi, a, oa;
  // Each pass must add to all ten literals: unnest pads a shorter array with NULL, and a skipped
  // value would shift later ones to the wrong event.
  for (const EventRow& e : events) {
    s.Add(e.sensor);
    q.Add(e.sequence);
    k.Add(std::string(EventKindName(e.kind)));
    t.Add(e.time);
    m.Add(e.mac);
    mo.Add(e.model);
    i.Add(e.ip);
    oi.Add(e.oldIp);
    a.Add(e.adapter);
    oa.Add(e.oldAdapter);
  }
  return Run(c, kInsertEvents,
             {s.Done(), q.Done(), k.Done(), t.Done(), m.Done(), mo.Done(), i.Done(), oi.Done(),
              a.Done(), oa.Done()},
             error);
}

bool UpsertDevices(PGconn* c, const std::vector<DeviceRow>& devices, std::string& error) {
  if (devices.empty()) return true;
  ArrayLiteral s, m, mo, i, a, f, l;
  for (const DeviceRow& d : devices) {
    s.Add(d.sensor);
    m.Add(d.mac);
    mo.Add(d.model);
    i.Add(d.ip);
    a.Add(d.adapter);
    f.Add(d.firstSeen);
    l.Add(d.lastSeen);
  }
  return Run(c, kUpsertDevices,
             {s.Done(), m.Done(), mo.Done(), i.Done(), a.Done(), f.Done(), l.Done()}, error);
}

bool TouchDevices(PGconn* c, const std::vector<LastSeenTouch>& touches, std::string& error) {
  if (touches.empty()) return true;
  ArrayLiteral s, m, l;
  for (const LastSeenTouch& t : touches) {
    s.Add(t.sensor);
    m.Add(t.mac);
    l.Add(t.lastSeen);
  }
  return Run(c, kTouchDevices, {s.Done(), m.Done(), l.Done()}, error);
}

// Runs a reading query and hands each row to `row`; stops early when it
// returns false.
template <typename RowFn>
bool Select(PGconn* c, const char* sql, const std::vector<std::string>& parameters,
            std::string& error, RowFn row) {
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  Result r(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0));
  if (!r.Ok(c, error)) return false;
  // The whole result has arrived by now, so stopping early saves only callbacks and still counts
  // as success.
  for (int n = 0; n < r.Rows(); ++n)
    if (!row(r, n)) break;
  return true;
}

// Column numbers are positions in the list of kSelectDevices.
DeviceRow ReadDevice(const Result& r, int n) {
  return DeviceRow{r.Text(n, 0), r.Text(n, 1), r.Text(n, 2), r.Text(n, 3),
                   r.Text(n, 4), r.Number(n, 5), r.Number(n, 6)};
}

}  // namespace

// Both queries must succeed; after a failure `out` may hold devices without their sequence.
// coalesce turns the null maximum of a sensor without events into 0.
bool PostgresStore::LoadSensor(const std::string& sensor, SensorState& out,
                               std::string& error) {
  out = SensorState{};
  const bool devices = Select(c_.get(), kSelectDevices, {sensor, "0"}, error,
                              [&](const Result& r, int n) {
                                out.devices.push_back(ReadDevice(r, n));
                                return true;
                              });
  return devices &&
         Select(c_.get(), "SELECT coalesce(max(sequence), 0) FROM quillan_events "
                          "WHERE sensor = $1", {sensor}, error,
                [&](const Result& r, int n) {
                  out.lastSequence = r.Number(n, 0);
                  return true;
                });
}

// Devices go before touches, so that a touch finds a device inserted by the same change. A failed
// step needs the rollback, as the connection would otherwise stay in the failed transaction and
// refuse further statements.
bool PostgresStore::Commit(const InventoryChange& change, std::string& error) {
  PGconn* c = c_.get();
  if (!Execute(c, "BEGIN", error)) return false;
  if (InsertEvents(c, change.events, error) && UpsertDevices(c, change.devices, error) &&
      TouchDevices(c, change.touches, error))
    return Execute(c, "COMMIT", error);
  // The rollback writes to its own string, so the caller keeps the error that caused it.
  std::string ignored;
  Execute(c, "ROLLBACK", ignored);
  return false;
}

bool PostgresStore::VisitDevices(const InventoryQuery& query, const DeviceVisitor& visit,
                                 std::string& error) {
  return Select(c_.get(), kSelectDevices, {query.sensor, std::to_string(query.since)}, error,
                [&](const Result& r, int n) { return visit(ReadDevice(r, n)); });
}

bool PostgresStore::VisitEvents(const InventoryQuery& query, const EventVisitor& visit,
                                std::string& error) {
  return Select(c_.get(), kSelectEvents, {query.sensor, std::to_string(query.since)}, error,
                [&](const Result& r, int n) {
                  EventRow e;
                  e.sequence = r.Number(n, 0);
                  e.sensor = r.Text(n, 1);
                  e.kind = EventKindFromName(r.Text(n, 2)).value_or(EventKind::kNew);
                  e.time = r.Number(n, 3);
                  e.mac = r.Text(n, 4);
                  e.model = r.Text(n, 5);
                  e.ip = r.Text(n, 6);
                  e.oldIp = r.Text(n, 7);
                  e.adapter = r.Text(n, 8);
                  e.oldAdapter = r.Text(n, 9);
                  return visit(e);
                });
}

// Gives libpq's last known state without asking the server: a lost link shows only after a call
// has run into it.
bool PostgresStore::Connected() const { return PQstatus(c_.get()) == CONNECTION_OK; }

std::unique_ptr<PostgresStore> OpenPostgresStore(const std::string& location,
                                                 StoreAccess access, std::string& error) {
  Connection c = Connect(location, 10, error);
  if (!c) return nullptr;
  // A writer goes through EnsurePostgresSchema, any other access through CheckPostgresSchema; if
  // that fails, no store is made.
  const bool schema = access == StoreAccess::kWriter ? EnsurePostgresSchema(c.get(), error)
                                                      : CheckPostgresSchema(c.get(), error);
  if (!schema) return nullptr;
  return std::make_unique<PostgresStore>(std::move(c));
}

}  // namespace quillan::inventory
