// The notifier's tables and every statement on them, one SQL text for SQLite
// and PostgreSQL alike.
#include "delivery_state.h"

#include <cstdio>
#include <random>

namespace quillan::notify {
namespace {

using Steps = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Open runs the whole list at every start, so each statement has to be harmless when its table is
// already there. IF NOT EXISTS leaves an existing table as it is: a column added here would not
// reach tables made earlier. The index follows the table it is built on, and its columns are those
// NextOwed filters and sorts by.
const char* const kCreate[] = {
    "CREATE TABLE IF NOT EXISTS quillan_notify_schema (version BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS quillan_notify_cursor ("
    " sensor TEXT PRIMARY KEY, last_sequence BIGINT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS quillan_notify_delivery ("
    " id TEXT PRIMARY KEY, channel TEXT NOT NULL, position BIGINT NOT NULL,"
    " created BIGINT NOT NULL, events BIGINT NOT NULL, payload TEXT NOT NULL,"
    " state TEXT NOT NULL, attempts BIGINT NOT NULL, next_attempt BIGINT NOT NULL,"
    " last_error TEXT, done BIGINT)",
    "CREATE INDEX IF NOT EXISTS quillan_notify_owed ON quillan_notify_delivery"
    " (channel, state, position)",
    "CREATE TABLE IF NOT EXISTS quillan_notify_open ("
    " kind TEXT NOT NULL, sensor TEXT NOT NULL, subject TEXT NOT NULL,"
    " PRIMARY KEY (kind, sensor, subject))",
    "CREATE TABLE IF NOT EXISTS quillan_notify_sensor ("
    " sensor TEXT PRIMARY KEY, state TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS quillan_notify_alert ("
    " channel TEXT NOT NULL, alert_key TEXT NOT NULL, alert TEXT NOT NULL,"
    " PRIMARY KEY (channel, alert_key))",
};

std::string Number(std::int64_t n) { return std::to_string(n); }

// An empty text counts as 0. Text that does not begin with a number, or a number beyond 64 bits,
// makes std::stoll throw.
std::int64_t ToNumber(const std::string& text) { return text.empty() ? 0 : std::stoll(text); }

}  // namespace

// Creates what is missing first, so the version query below has a table to read even in a new
// database. An empty version table sets `fresh`, and it stays empty until Record runs a flush with
// firstStart.
std::unique_ptr<DeliveryState> DeliveryState::Open(const std::string& location, bool& fresh,
                                                   std::string& error) {
  std::unique_ptr<StateDb> db = OpenStateDb(location, error);
  if (db == nullptr) return nullptr;
  std::unique_ptr<DeliveryState> state(new DeliveryState(std::move(db)));
  Steps steps;
  for (const char* sql : kCreate) steps.push_back({sql, {}});
  if (!state->InTransaction(steps, error)) return nullptr;
  std::vector<StateRow> rows;
  if (!state->db_->Run("SELECT version FROM quillan_notify_schema", {}, &rows, error))
    return nullptr;
  fresh = rows.empty();
  // Equal and older versions pass: with a known version of 1, a stored "1" is accepted and a
  // stored "2" is refused. The emptiness test has to come first, because front() on an empty
  // vector is undefined.
  if (!rows.empty() && ToNumber(rows.front().front()) > kDeliverySchemaVersion) {
    error = "its notification tables are of a newer version (" + rows.front().front() +
            "); this quillan knows " + Number(kDeliverySchemaVersion);
    return nullptr;
  }
  return state;
}

// Runs the steps in order, all or none: the first one that fails ends the loop and rolls back
// those before it. Rollback takes no error argument, so `error` keeps the reason of the step or
// commit that failed.
bool DeliveryState::InTransaction(const Steps& steps, std::string& error) {
  if (!db_->Begin(error)) return false;
  for (const auto& [sql, parameters] : steps) {
    if (!db_->Run(sql, parameters, nullptr, error)) {
      db_->Rollback();
      return false;
    }
  }
  if (db_->Commit(error)) return true;
  db_->Rollback();
  return false;
}

bool DeliveryState::LoadCursors(std::map<std::string, std::int64_t>& out, std::string& error) {
  std::vector<StateRow> rows;
  if (!db_->Run("SELECT sensor, last_sequence FROM quillan_notify_cursor", {}, &rows, error))
    return false;
  // `out` is filled without being cleared: a sensor already in the map is overwritten if it has a
  // row, and others stay. The other Load methods and FiringAlerts add to their output in the same
  // way.
  for (const StateRow& r : rows) out[r[0]] = ToNumber(r[1]);
  return true;
}

bool DeliveryState::LoadOpen(std::set<OpenMatter>& out, std::string& error) {
  std::vector<StateRow> rows;
  if (!db_->Run("SELECT kind, sensor, subject FROM quillan_notify_open", {}, &rows, error))
    return false;
  for (const StateRow& r : rows) out.insert({r[0], r[1], r[2]});
  return true;
}

bool DeliveryState::LoadSensorStates(std::map<std::string, std::string>& out,
                                     std::string& error) {
  std::vector<StateRow> rows;
  if (!db_->Run("SELECT sensor, state FROM quillan_notify_sensor", {}, &rows, error)) return false;
  for (const StateRow& r : rows) out[r[0]] = r[1];
  return true;
}

bool DeliveryState::FiringAlerts(const std::string& channel,
                                 std::map<std::string, std::string>& out, std::string& error) {
  std::vector<StateRow> rows;
  if (!db_->Run("SELECT alert_key, alert FROM quillan_notify_alert WHERE channel = $1", {channel},
                &rows, error))
    return false;
  for (const StateRow& r : rows) out[r[0]] = r[1];
  return true;
}

// Only collects statements; nothing reaches the database before the last line, which runs them as
// one transaction. The vectors' order is kept, so a matter opened and then closed within one flush
// ends up closed, and the reverse ends up open.
bool DeliveryState::Record(const Flush& flush, std::string& error) {
  Steps steps;
  if (flush.firstStart)
    steps.push_back({"INSERT INTO quillan_notify_schema (version) VALUES ($1)",
                     {Number(kDeliverySchemaVersion)}});
  // The stored number is replaced by the flush's number without comparing the two, so a lower one
  // would move the cursor back.
  for (const auto& [sensor, sequence] : flush.cursors)
    steps.push_back({"INSERT INTO quillan_notify_cursor (sensor, last_sequence) VALUES ($1, $2)"
                     " ON CONFLICT (sensor) DO UPDATE SET last_sequence = excluded.last_sequence",
                     {sensor, Number(sequence)}});
  // The position is worked out inside the INSERT, over the deliveries of all channels, and each
  // insert sees the ones before it in the transaction. If the highest position is 7, two
  // deliveries get 8 and 9; in an empty table coalesce makes the first one 1. `created` is passed
  // twice, the second time as next_attempt, so a new delivery is due at once.
  for (const Delivery& d : flush.deliveries)
    steps.push_back(
        {"INSERT INTO quillan_notify_delivery (id, channel, position, created, events, payload,"
         " state, attempts, next_attempt) SELECT $1, $2,"
         " (SELECT coalesce(max(position), 0) + 1 FROM quillan_notify_delivery),"
         " $3, $4, $5, 'pending', 0, $6",
         {d.id, d.channel, Number(d.created), Number(d.events), d.payload, Number(d.created)}});
  for (const auto& [m, opens] : flush.matters)
    steps.push_back({opens ? "INSERT INTO quillan_notify_open (kind, sensor, subject) VALUES"
                             " ($1, $2, $3) ON CONFLICT DO NOTHING"
                           : "DELETE FROM quillan_notify_open WHERE kind = $1 AND sensor = $2"
                             " AND subject = $3",
                     {m.kind, m.sensor, m.subject}});
  for (const auto& [sensor, state] : flush.sensorStates)
    steps.push_back({"INSERT INTO quillan_notify_sensor (sensor, state) VALUES ($1, $2)"
                     " ON CONFLICT (sensor) DO UPDATE SET state = excluded.state",
                     {sensor, state}});
  // Both branches spell out make_pair with full types because the operands of ?: need a common
  // type, which bare brace lists cannot give. Firing again under the same channel and key replaces
  // the stored alert.
  for (const AlertChange& a : flush.alerts)
    steps.push_back(a.firing ? std::make_pair(std::string(
                                   "INSERT INTO quillan_notify_alert (channel, alert_key, alert)"
                                   " VALUES ($1, $2, $3) ON CONFLICT (channel, alert_key)"
                                   " DO UPDATE SET alert = excluded.alert"),
                                   std::vector<std::string>{a.channel, a.key, a.alert})
                             : std::make_pair(std::string(
                                   "DELETE FROM quillan_notify_alert WHERE channel = $1 AND"
                                   " alert_key = $2"),
                                   std::vector<std::string>{a.channel, a.key}));
  // A flush with nothing in it succeeds without opening a transaction.
  return steps.empty() || InTransaction(steps, error);
}

// Returning true with `out` empty means that nothing is owed; false means that the query failed.
// The row comes back even when its next_attempt is still ahead, so the time to wait is for the
// caller to work out from nextAttempt. Until that delivery is marked sent or failed, the channel's
// later ones are not returned.
bool DeliveryState::NextOwed(const std::string& channel, std::optional<Delivery>& out,
                             std::string& error) {
  std::vector<StateRow> rows;
  out.reset();
  if (!db_->Run("SELECT id, payload, events, attempts, created, next_attempt"
                " FROM quillan_notify_delivery WHERE channel = $1 AND state = 'pending'"
                " ORDER BY position LIMIT 1",
                {channel}, &rows, error))
    return false;
  if (rows.empty()) return true;
  const StateRow& r = rows.front();
  // Delivery is filled by the order of its fields, not by name: id, channel, payload, events,
  // attempts, created, nextAttempt. A change to the SELECT's columns or to the struct's order has
  // to be matched here.
  out = Delivery{r[0], channel, r[1], ToNumber(r[2]), ToNumber(r[3]), ToNumber(r[4]),
                 ToNumber(r[5])};
  return true;
}

// The successful attempt is added in SQL, whereas MarkRetry and MarkFailed store the total they
// are handed. A delivery with 2 failed attempts recorded therefore ends with 3.
bool DeliveryState::MarkSent(const std::string& id, inventory::Millis now, std::string& error) {
  return InTransaction({{"UPDATE quillan_notify_delivery SET state = 'sent', attempts ="
                         " attempts + 1, done = $1, last_error = NULL WHERE id = $2",
                         {Number(now), id}}},
                       error);
}

// State and position stay untouched, so the delivery is still pending and remains the one NextOwed
// returns for its channel.
bool DeliveryState::MarkRetry(const std::string& id, std::int64_t attempts,
                              inventory::Millis next, const std::string& why,
                              std::string& error) {
  return InTransaction({{"UPDATE quillan_notify_delivery SET attempts = $1, next_attempt = $2,"
                         " last_error = $3 WHERE id = $4",
                         {Number(attempts), Number(next), why, id}}},
                       error);
}

// Leaving 'pending' takes the row out of NextOwed's reach, so the channel's next delivery gets its
// turn. The row itself stays, with its payload and the last error.
bool DeliveryState::MarkFailed(const std::string& id, std::int64_t attempts,
                               inventory::Millis now, const std::string& why,
                               std::string& error) {
  return InTransaction({{"UPDATE quillan_notify_delivery SET state = 'failed', attempts = $1,"
                         " done = $2, last_error = $3 WHERE id = $4",
                         {Number(attempts), Number(now), why, id}}},
                       error);
}

bool DeliveryState::Counts(std::vector<DeliveryCounts>& out, std::string& error) {
  std::vector<StateRow> rows;
  // `done` is null until a delivery is sent or failed, and coalesce turns a group without one into
  // 0. ORDER BY channel puts a channel's rows next to each other, which the loop below relies on.
  if (!db_->Run("SELECT channel, state, count(*), coalesce(max(done), 0) FROM"
                " quillan_notify_delivery GROUP BY channel, state ORDER BY channel",
                {}, &rows, error))
    return false;
  out.clear();
  for (const StateRow& r : rows) {
    // A new entry starts when the channel changes: the rows (mail, pending, 2) and (mail, sent, 5)
    // fill one entry with pending 2 and sent 5. States without a row keep their default of 0.
    if (out.empty() || out.back().channel != r[0]) out.push_back({r[0]});
    DeliveryCounts& c = out.back();
    if (r[1] == "pending") c.pending = ToNumber(r[2]);
    if (r[1] == "failed") c.failed = ToNumber(r[2]);
    // Failed rows carry a `done` time too, so lastSent is taken from the sent group alone.
    if (r[1] == "sent") {
      c.sent = ToNumber(r[2]);
      c.lastSent = ToNumber(r[3]);
    }
  }
  return true;
}

// Creates no tables. The query only shows whether the version table can be read: its rows are not
// looked at, and whatever error it gave is replaced by the message below.
std::unique_ptr<DeliveryState> DeliveryState::OpenExisting(const std::string& location,
                                                           std::string& error) {
  std::unique_ptr<StateDb> db = OpenStateDb(location, error, true);
  if (db == nullptr) return nullptr;
  std::vector<StateRow> rows;
  if (!db->Run("SELECT version FROM quillan_notify_schema", {}, &rows, error)) {
    error = "no notifier has worked on this inventory";
    return nullptr;
  }
  return std::unique_ptr<DeliveryState>(new DeliveryState(std::move(db)));
}

std::string NewDeliveryId() {
  // The kernel's random source (getrandom), not a seeded generator.
  std::random_device source;
  unsigned char b[16];
  for (unsigned char& byte : b) byte = static_cast<unsigned char>(source() & 0xFF);
  // 0xAB becomes 0x4B here: the low half stays random and the high half is fixed. With the two
  // bits fixed in the next line, 122 of the 128 bits remain random.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits, 4 hyphens and the closing NUL make 37.
  char text[37];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

}  // namespace quillan::notify
