#include "postgres_store.h"

#include <poll.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <tuple>
#include <vector>

#include "postgres_result.h"
#include "postgres_rows.h"
#include "postgres_schema.h"

namespace quillan::inventory {
namespace {

bool Run(PGconn* c, const std::string& sql, const std::vector<std::string>& parameters,
         std::string& error, std::string& sqlState) {
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  return Result(PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0))
      .Ok(c, error, &sqlState);
}

template <typename Row>
bool Put(PGconn* c, const Table<Row>& table, const std::vector<Row>& rows, std::string& error,
         std::string& sqlState) {
  if (rows.empty()) return true;
  static const std::string sql = PostgresPut(table);
  return Run(c, sql, PostgresArrays(table, rows), error, sqlState);
}

bool Touch(PGconn* c, const std::vector<LastSeenTouch>& touches, std::string& error,
           std::string& sqlState) {
  if (touches.empty()) return true;
  static const std::string sql =
      "UPDATE quillan_devices AS d SET last_seen = GREATEST(d.last_seen, " + PostgresTime("v.l") +
      ") FROM unnest($1::text[], $2::text[], $3::bigint[]) AS v(s, m, l) "
      "WHERE d.sensor = v.s AND d.mac = v.m";
  ArrayLiteral s, m, l;
  for (const LastSeenTouch& t : touches) {
    s.Add(t.sensor);
    m.Add(t.mac);
    l.Add(t.lastSeen);
  }
  return Run(c, sql, {s.Done(), m.Done(), l.Done()}, error, sqlState);
}

// An event whose number the database already holds for another event (a
// spool that numbered while the database was away, beside another spool of
// the sensor) would be dropped by ON CONFLICT DO NOTHING without a word: it
// is found and the batch refused as an integrity fault, so that the
// forwarder quarantines it.
bool NoNumberTaken(PGconn* c, const std::vector<EventRow>& events, std::string& error,
                   std::string& sqlState) {
  if (events.empty()) return true;
  static const std::string sql =
      "SELECT count(*) FROM unnest($1::text[], $2::bigint[], $3::bigint[], $4::text[], "
      "$5::text[]) AS v(s, q, t, m, k) JOIN quillan_events e ON e.sensor = v.s AND "
      "e.sequence = v.q WHERE e.time <> " + PostgresTime("v.t") + " OR e.mac <> v.m OR "
      "e.kind <> v.k";
  ArrayLiteral s, q, t, m, k;
  for (const EventRow& e : events) {
    s.Add(e.sensor);
    q.Add(e.sequence);
    t.Add(e.time);
    m.Add(e.mac);
    k.Add(EventKindName(e.kind));
  }
  const std::vector<std::string> parameters{s.Done(), q.Done(), t.Done(), m.Done(), k.Done()};
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  Result r(PQexecParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0));
  if (!r.Ok(c, error, &sqlState)) return false;
  if (r.Text(0, 0) == "0") return true;
  sqlState = "23505";
  error = "its number is taken by another event of the sensor in the database";
  return false;
}

using Clock = std::chrono::steady_clock;

// When a statement's answer is due: never without a limit.
Clock::time_point Due(int limitMs) {
  return limitMs > 0 ? Clock::now() + std::chrono::milliseconds(limitMs) : Clock::time_point::max();
}

// Waits until libpq can hand over the next result without blocking. False
// when `due` has passed first: a server that hangs (stopped, or its host
// gone) answers no cancel either, and a page must not wait on it.
bool AnswerBy(PGconn* c, Clock::time_point due) {
  if (due == Clock::time_point::max()) return true;
  while (PQisBusy(c) != 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
    if (left.count() <= 0) return false;
    pollfd p{PQsocket(c), POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    // A broken connection is said by the result that follows.
    if ((ready < 0 && errno != EINTR) || (ready > 0 && PQconsumeInput(c) == 0)) return true;
  }
  return true;
}

// The server's code for a statement it ended on statement_timeout.
constexpr char kCanceled[] = "57014";

std::string NoAnswerWithin(int limitMs) {
  return "the database gave no answer within " + std::to_string(limitMs) + " ms";
}

// Streams a query's rows, one result per row, into `table`'s rows. When the
// visitor stops early the rest is read and dropped, so the connection stays
// usable. `late` says whether the server failed to answer within `limitMs`
// (0: no limit), after which the connection is not to be used again.
template <typename Row, typename Visit>
bool Stream(PGconn* c, int limitMs, bool& late, const Table<Row>& table, const std::string& sql,
            const std::vector<std::string>& parameters, const Visit& visit, std::string& error) {
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  late = false;
  if (PQsendQueryParams(c, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                        nullptr, nullptr, 0) == 0 ||
      PQsetSingleRowMode(c) == 0) {
    error = LastError(c);
    return false;
  }
  const Clock::time_point due = Due(limitMs);
  bool ok = true, wanted = true;
  std::vector<const char*> cells(PostgresColumnCount(table));
  Row row;
  for (;;) {
    if (!AnswerBy(c, due)) {
      late = true;
      error = NoAnswerWithin(limitMs);
      return false;
    }
    PGresult* raw = PQgetResult(c);
    if (raw == nullptr) break;
    Result r(raw);
    if (!ok || !wanted) continue;
    std::string state;
    if (!r.Ok(c, error, &state)) {
      late = state == kCanceled;
      ok = false;
      continue;
    }
    for (int n = 0; n < r.Rows() && wanted; ++n) {
      for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = r.Value(n, static_cast<int>(i));
      if (!ReadPostgresRow(table, cells.data(), row, error)) {
        ok = false;
        break;
      }
      wanted = visit(row);
    }
  }
  return ok;
}

std::vector<std::string> TextParameters(const SqlQuery& query) {
  std::vector<std::string> out;
  for (const Parameter& p : query.parameters)
    out.push_back(std::holds_alternative<std::int64_t>(p) ? std::to_string(std::get<std::int64_t>(p))
                                                          : std::get<std::string>(p));
  return out;
}

std::string Filtered(const std::string& select, const char* sinceColumn, const char* order) {
  return select + " WHERE ($1 = '' OR sensor = $1) AND " + sinceColumn + " >= " +
         PostgresTime("$2::bigint") + (order != nullptr ? std::string(" ORDER BY ") + order : "");
}

// One row per address: a statement may not merge into one row twice.
std::vector<Ipv6AddressRow> OnePerAddress(const std::vector<Ipv6AddressRow>& rows) {
  std::vector<Ipv6AddressRow> out;
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> at;
  for (const Ipv6AddressRow& a : rows) {
    const auto [it, added] = at.try_emplace({a.sensor, a.mac, a.address}, out.size());
    if (added) out.push_back(a);
    else MergeRow(Ipv6AddressTable(), out[it->second], a);
  }
  return out;
}

}  // namespace

bool PostgresStore::LoadSensor(const std::string& sensor, SensorState& out,
                               std::string& error) {
  out = SensorState{};
  const Table<DeviceRow>& devices = DeviceTable();
  if (!Stream(c_.get(), answerMs_, late_, devices,
              Filtered(PostgresSelect(devices, version_), devices.sinceColumn, nullptr),
              {sensor, "0"}, [&](const DeviceRow& d) {
                out.devices.push_back(d);
                return true;
              }, error))
    return false;
  Result r(PQexecParams(c_.get(),
                        "SELECT coalesce(max(sequence), 0)::text FROM quillan_events "
                        "WHERE sensor = $1", 1, nullptr, std::vector<const char*>{sensor.c_str()}.data(),
                        nullptr, nullptr, 0));
  if (!r.Ok(c_.get(), error)) return false;
  const std::string text = r.Text(0, 0);
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out.lastSequence);
  if (ec == std::errc() && end == text.data() + text.size()) return true;
  error = "the last event number of " + sensor + " is not a number";
  return false;
}

bool PostgresStore::Commit(const InventoryChange& change, std::string& error) {
  PGconn* c = c_.get();
  sqlState_.clear();
  if (!Execute(c, "BEGIN", error, &sqlState_)) return false;
  const bool numbered = !change.events.empty() && version_ >= kArrivalSince;
  if ((!numbered || Execute(c, kArrivalLock, error, &sqlState_)) &&
      Put(c, EventTable(), change.events, error, sqlState_) &&
      NoNumberTaken(c, change.events, error, sqlState_) &&
      Put(c, DeviceTable(), change.devices, error, sqlState_) &&
      Touch(c, change.touches, error, sqlState_) &&
      Put(c, HeartbeatTable(), change.heartbeats, error, sqlState_) &&
      Put(c, Ipv6AddressTable(), OnePerAddress(change.ipv6), error, sqlState_) &&
      Execute(c, "COMMIT", error, &sqlState_))
    return true;
  std::string ignored;
  Execute(c, "ROLLBACK", ignored);
  return false;
}

bool PostgresStore::VisitDevices(const InventoryQuery& query, const DeviceVisitor& visit,
                                 std::string& error) {
  const Table<DeviceRow>& t = DeviceTable();
  return Stream(c_.get(), answerMs_, late_, t,
                Filtered(PostgresSelect(t, version_), t.sinceColumn, t.order),
                {query.sensor, std::to_string(query.since)}, visit, error);
}

bool PostgresStore::VisitEvents(const InventoryQuery& query, const EventVisitor& visit,
                                std::string& error) {
  const Table<EventRow>& t = EventTable();
  return Stream(c_.get(), answerMs_, late_, t,
                Filtered(PostgresSelect(t, version_), t.sinceColumn, t.order),
                {query.sensor, std::to_string(query.since)}, visit, error);
}

bool PostgresStore::VisitHeartbeats(const std::string& sensor, const HeartbeatVisitor& visit,
                                    std::string& error) {
  if (version_ < kHeartbeatsSince) return true;
  const Table<HeartbeatRow>& t = HeartbeatTable();
  return Stream(c_.get(), answerMs_, late_, t,
                Filtered(PostgresSelect(t, version_), t.sinceColumn, t.order),
                {sensor, "0"}, visit, error);
}

bool PostgresStore::VisitIpv6Addresses(const std::string& mac, const Ipv6AddressVisitor& visit,
                                       std::string& error) {
  if (version_ < kIpv6Since) return true;
  const Table<Ipv6AddressRow>& t = Ipv6AddressTable();
  return Stream(c_.get(), answerMs_, late_, t,
                PostgresSelect(t, version_) + " WHERE ($1 = '' OR mac = $1) ORDER BY " + t.order,
                {mac}, visit, error);
}

bool PostgresStore::RecordGap(const std::string& sensor, std::int64_t events,
                              std::int64_t touches, std::int64_t devices, std::string& error) {
  sqlState_.clear();
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return Put(c_.get(), SpoolGapTable(), {SpoolGapRow{sensor, now, events, touches, devices}},
             error, sqlState_);
}

bool PostgresStore::ListDevices(const DeviceListQuery& query, const DeviceVisitor& visit,
                                std::string& error) {
  const SqlQuery sql = DeviceListSql(query, Dialect::kPostgres, version_);
  return Stream(c_.get(), answerMs_, late_, DeviceTable(), sql.sql, TextParameters(sql), visit,
                error);
}

bool PostgresStore::ListEvents(const EventListQuery& query, const EventVisitor& visit,
                               std::string& error) {
  const SqlQuery sql = EventListSql(query, Dialect::kPostgres, version_);
  return Stream(c_.get(), answerMs_, late_, EventTable(), sql.sql, TextParameters(sql), visit,
                error);
}

bool PostgresStore::Count(CountOf what, const DeviceFilter& filter, std::size_t atMost,
                          std::vector<CountRow>& out, std::string& error) {
  out.clear();
  const SqlQuery sql = CountSql(what, filter, Dialect::kPostgres, version_, atMost);
  const std::vector<std::string> parameters = TextParameters(sql);
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  PGconn* c = c_.get();
  late_ = false;
  if (PQsendQueryParams(c, sql.sql.c_str(), static_cast<int>(values.size()), nullptr,
                        values.data(), nullptr, nullptr, 0) == 0) {
    error = LastError(c);
    return false;
  }
  // One statement: its one result, then the end.
  const Clock::time_point due = Due(answerMs_);
  const auto late = [&] {
    late_ = true;
    error = NoAnswerWithin(answerMs_);
    return false;
  };
  if (!AnswerBy(c, due)) return late();
  Result r(PQgetResult(c));
  for (;;) {
    if (!AnswerBy(c, due)) return late();
    if (Result rest(PQgetResult(c)); rest.Get() == nullptr) break;
  }
  std::string state;
  if (!r.Ok(c, error, &state)) {
    late_ = state == kCanceled;
    return false;
  }
  for (int n = 0; n < r.Rows(); ++n) {
    const std::string count = r.Text(n, 1);
    CountRow row{r.Text(n, 0), 0};
    std::from_chars(count.data(), count.data() + count.size(), row.count);
    out.push_back(std::move(row));
  }
  return true;
}

bool PostgresStore::Connected() const { return PQstatus(c_.get()) == CONNECTION_OK; }

bool PostgresStore::Unreachable() const { return late_ || !Connected(); }

bool PostgresStore::LimitAnswers(int limitMs, std::string& error) {
  if (!Execute(c_.get(), "SET statement_timeout = " + std::to_string(limitMs), error)) return false;
  // The server ends a long statement itself, and the connection stays; this
  // side waits a little longer, for a server that answers nothing at all.
  answerMs_ = limitMs + kHungServerGraceMs;
  return true;
}

std::unique_ptr<PostgresStore> OpenPostgresStore(const std::string& location,
                                                 StoreAccess access, std::string& error,
                                                 int timeoutSeconds, std::string* sqlState) {
  Connection c = Connect(location, timeoutSeconds, error, sqlState);
  if (!c) return nullptr;
  int version = 0;
  const bool schema = access == StoreAccess::kWriter
                          ? EnsurePostgresSchema(c.get(), version, error, sqlState)
                          : CheckPostgresSchema(c.get(), version, error, sqlState);
  if (!schema) {
    error = ConnectionLabel(location) + ": " + error;
    return nullptr;
  }
  return std::make_unique<PostgresStore>(std::move(c), version);
}

}  // namespace quillan::inventory
