#include "reader_queries.h"

#include <cctype>
#include <charconv>
#include <set>
#include <utility>

#include "addresses.h"
#include "postgres_rows.h"
#include "row_declaration.h"
#include "sqlite_rows.h"

namespace quillan::inventory {
namespace {

// Above every character a stored text holds: `p` <= x < p + kTop is "x
// starts with p" as a range an index answers.
const char kTop[] = "\xF4\x8F\xBF\xBF";  // U+10FFFF

// Builds one statement: conditions, parameters and the dialect's spelling.
class Builder {
 public:
  Builder(Dialect dialect, int version) : dialect_(dialect), version_(version) {}

  std::string Param(Parameter value) {
    query_.parameters.push_back(std::move(value));
    const std::string n = std::to_string(query_.parameters.size());
    if (dialect_ == Dialect::kSqlite) return "?" + n;
    return std::holds_alternative<std::int64_t>(query_.parameters.back()) ? "$" + n + "::bigint"
                                                                          : "$" + n + "::text";
  }
  std::string TimeParam(Millis value) {
    const std::string p = Param(std::int64_t{value});
    return dialect_ == Dialect::kSqlite ? p : PostgresTime(p);
  }
  // A declared column as conditions and orders see it: bytewise text in
  // both stores (so ranges and the indexes agree), the fill where the
  // store's schema predates the column.
  template <typename Row>
  std::string Column(const Table<Row>& table, const std::string& name) const {
    for (const Field<Row>& f : table.fields) {
      if (name != f.name) continue;
      if (f.since > version_) return f.fill;
      const bool text = f.type == ColumnType::kText || f.type == ColumnType::kName;
      return dialect_ == Dialect::kPostgres && text ? name + " COLLATE \"C\"" : name;
    }
    return "NULL";  // not reached: callers name declared columns only
  }
  template <typename Row>
  std::string Select(const Table<Row>& table) const {
    return dialect_ == Dialect::kSqlite ? SqliteSelect(table, version_)
                                        : PostgresSelect(table, version_);
  }
  template <typename Row>
  const char* Name(const Table<Row>& table) const {
    return dialect_ == Dialect::kSqlite ? table.sqliteName : table.postgresName;
  }

  void Where(const std::string& condition) {
    where_ += (where_.empty() ? " WHERE " : " AND ") + condition;
  }
  // The conditions so far, taken out (" WHERE ..." or empty).
  std::string TakeWhere() { return std::exchange(where_, {}); }
  void StartsWith(const std::string& column, const std::string& prefix) {
    Where(StartsWithCondition(column, prefix));
  }
  std::string StartsWithCondition(const std::string& column, const std::string& prefix) {
    return "(" + column + " >= " + Param(prefix) + " AND " + column + " < " +
           Param(prefix + kTop) + ")";
  }
  std::string IpIn(const std::string& column, const Ipv4Network& net) {
    const std::string address = Ipv4Text(net.address);
    if (dialect_ == Dialect::kSqlite)
      return std::string(kSqliteIpInFunction) + "(" + column + ", " +
             Param(std::int64_t{net.address}) + ", " + Param(std::int64_t{net.bits}) + ")";
    return "(CASE WHEN ip = '' THEN false ELSE ip::inet <<= " +
           Param(address + "/" + std::to_string(net.bits)) + "::inet END)";
  }

  SqlQuery Done(const std::string& head, const std::string& tail) {
    query_.sql = head + where_ + tail;
    return std::move(query_);
  }
  Dialect dialect() const { return dialect_; }

 private:
  Dialect dialect_;
  int version_;
  std::string where_;
  SqlQuery query_;
};

// Where the devices are unheard: a stopped or silent sensor, or a lost or
// carrierless adapter of one; empty when every sensor listens everywhere.
std::string UnheardCondition(Builder& b, const Unheard& unheard) {
  const Table<DeviceRow>& t = DeviceTable();
  std::vector<std::string> any;
  if (!unheard.sensors.empty()) {
    std::string in;
    for (const std::string& sensor : unheard.sensors) {
      if (!in.empty()) in += ", ";
      in += b.Param(sensor);
    }
    any.push_back(b.Column(t, "sensor") + " IN (" + in + ")");
  }
  for (const auto& [sensor, adapter] : unheard.adapters) {
    std::string pair = "(";
    pair += b.Column(t, "sensor") + " = " + b.Param(sensor);
    pair += " AND " + b.Column(t, "adapter") + " = " + b.Param(adapter) + ")";
    any.push_back(std::move(pair));
  }
  std::string out;
  for (const std::string& c : any) {
    if (!out.empty()) out += " OR ";
    out += c;
  }
  return out.empty() ? "" : "(" + out + ")";
}

// The state readers show: gone as stored; unwatched for any other stored
// state where the sensor does not listen; any other state as stored where
// it does.
void FilterShownState(Builder& b, DeviceState shown, const Unheard& unheard) {
  const Table<DeviceRow>& t = DeviceTable();
  const std::string state = b.Column(t, "state");
  // Every parameter made is used: PostgreSQL cannot type one that is not.
  if (shown == DeviceState::kGone) {
    b.Where(state + " = " + b.Param(std::string(DeviceStateName(shown))));
    return;
  }
  const std::string unheardHere = UnheardCondition(b, unheard);
  if (shown == DeviceState::kUnwatched) {
    if (unheardHere.empty()) return b.Where("1 = 0");
    const std::string gone = b.Param(std::string(DeviceStateName(DeviceState::kGone)));
    b.Where(state + " <> " + gone + " AND " + unheardHere);
    return;
  }
  b.Where(state + " = " + b.Param(std::string(DeviceStateName(shown))));
  if (!unheardHere.empty()) b.Where("NOT " + unheardHere);
}

void FilterDevices(Builder& b, const DeviceFilter& f) {
  const Table<DeviceRow>& t = DeviceTable();
  if (f.state) FilterShownState(b, *f.state, f.unheard);
  if (!f.sensor.empty()) b.Where(b.Column(t, "sensor") + " = " + b.Param(f.sensor));
  if (!f.model.empty()) b.Where(b.Column(t, "model") + " = " + b.Param(f.model));
  if (f.vlan) b.Where(b.Column(t, "vlan") + " = " + b.Param(*f.vlan));
  if (f.network) {
    // The whole bytes of the network are a text prefix of its addresses,
    // which the IP's index narrows to before the exact test.
    std::string prefix;
    for (int byte = 0; byte < f.network->bits / 8; ++byte)
      prefix += std::to_string((f.network->address >> (24 - 8 * byte)) & 0xFF) +
                (byte < 3 ? "." : "");
    const std::string ip = b.Column(t, "ip");
    if (f.network->bits == 32) b.Where(ip + " = " + b.Param(prefix));
    else if (!prefix.empty()) b.StartsWith(ip, prefix);
    if (f.network->bits < 32) b.Where(b.IpIn(ip, *f.network));
  }
  if (!f.macPrefix.empty()) b.StartsWith(b.Column(t, "mac"), f.macPrefix);
  if (f.notSeenSince != 0) b.Where(b.Column(t, "last_seen") + " < " + b.TimeParam(f.notSeenSince));
  if (f.seenSince != 0) b.Where(b.Column(t, "last_seen") + " >= " + b.TimeParam(f.seenSince));
  if (!f.search.empty()) {
    // The MAC is stored in upper case with ':'; a model is matched as typed,
    // in upper and in lower case, each a range of one index.
    auto recase = [&](int (*to)(int)) {
      std::string out = f.search;
      for (char& c : out) c = static_cast<char>(to(static_cast<unsigned char>(c)));
      return out;
    };
    std::string mac = recase(::toupper);
    for (char& c : mac) c = c == '-' ? ':' : c;
    const std::set<std::string> models{f.search, recase(::toupper), recase(::tolower)};
    std::string any = b.StartsWithCondition(b.Column(t, "mac"), mac) + " OR " +
                      b.StartsWithCondition(b.Column(t, "ip"), f.search);
    for (const std::string& model : models)
      any += " OR " + b.StartsWithCondition(b.Column(t, "model"), model);
    b.Where("(" + any + ")");
  }
}

bool IsTime(DeviceSort sort) { return sort == DeviceSort::kFirstSeen || sort == DeviceSort::kLastSeen; }

// Whether the filter is a range of the sort column's own index: walking
// that range is the page, and sorting it would cost more.
bool FilterRangesOver(const DeviceFilter& f, DeviceSort sort) {
  switch (sort) {
    case DeviceSort::kMac: return !f.macPrefix.empty();
    case DeviceSort::kModel: return !f.model.empty();
    case DeviceSort::kIp: return f.network.has_value();
    case DeviceSort::kState: return f.state.has_value();
    case DeviceSort::kSensor: return !f.sensor.empty();
    case DeviceSort::kAdapter: return false;
    case DeviceSort::kFirstSeen: return false;
    case DeviceSort::kLastSeen: return f.notSeenSince != 0 || f.seenSince != 0;
  }
  return false;
}

// From schema 4 the writers keep counts of devices by (sensor, state,
// model) and of events by (sensor, kind): a count that filters by no more
// than those reads a few rows of them instead of every device or event.
constexpr int kTalliesSince = 4;

bool TalliesAnswer(const DeviceFilter& f) {
  return !f.network && f.macPrefix.empty() && f.notSeenSince == 0 && f.seenSince == 0 &&
         f.search.empty() && !f.vlan && (!f.state || f.unheard.Empty());
}

bool FiltersNothing(const DeviceFilter& f) {
  return TalliesAnswer(f) && !f.state && f.sensor.empty() && f.model.empty();
}

SqlQuery TallyCountSql(Builder& b, const char* group, const DeviceFilter& f, std::size_t atMost) {
  const char* table = b.dialect() == Dialect::kSqlite ? "device_tally" : "quillan_device_tally";
  if (f.state) b.Where("state = " + b.Param(std::string(DeviceStateName(*f.state))));
  if (!f.sensor.empty()) b.Where("sensor = " + b.Param(f.sensor));
  if (!f.model.empty()) b.Where("model = " + b.Param(f.model));
  const std::string from = std::string(" FROM ") + table;
  if (group != nullptr)
    return b.Done(std::string("SELECT ") + group + ", CAST(sum(n) AS bigint)" + from,
                  std::string(" GROUP BY ") + group + " HAVING sum(n) > 0");
  const std::string all = "coalesce(CAST(sum(n) AS bigint), 0)";
  if (atMost == 0) return b.Done("SELECT '', " + all + from, "");
  // The same answer as a count that stops at `atMost`.
  const std::string limit = b.Param(static_cast<std::int64_t>(atMost));
  return b.Done("SELECT '', CASE WHEN " + all + " > " + limit + " THEN " + limit + " ELSE " +
                    all + " END" + from,
                "");
}

}  // namespace

std::optional<Ipv4Network> ParseIpv4Network(const std::string& text) {
  const std::size_t slash = text.find('/');
  Ipv4Network net;
  if (!Ipv4Value(text.substr(0, slash).c_str(), net.address)) return std::nullopt;
  if (slash != std::string::npos) {
    const char* begin = text.data() + slash + 1;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(begin, end, net.bits);
    if (begin == end || ec != std::errc() || stop != end || net.bits < 0 || net.bits > 32 ||
        (end - begin > 1 && *begin == '0'))
      return std::nullopt;
  }
  const std::uint32_t host = net.bits >= 32 ? 0u : ~0u >> net.bits;
  if ((net.address & host) != 0) return std::nullopt;
  return net;
}

std::optional<std::string> ParseMacPrefix(const std::string& text) {
  std::string out;
  const char separator = text.find('-') != std::string::npos ? '-' : ':';
  for (std::size_t i = 0; i < text.size(); i += 3) {
    if (i + 2 > text.size() || !std::isxdigit(static_cast<unsigned char>(text[i])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        (i + 2 < text.size() && text[i + 2] != separator) || i + 3 == text.size())
      return std::nullopt;
    if (!out.empty()) out += ':';
    out.append(text, i, 2);
  }
  if (out.empty() || out.size() > 17) return std::nullopt;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::int64_t> ParseVlanId(const std::string& text) {
  if (text == "none") return kNoVlanId;
  std::int64_t id = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, id);
  if (text.empty() || text[0] == '0' || ec != std::errc() || stop != end || id < 1 || id > 4094)
    return std::nullopt;
  return id;
}

DeviceKey KeyOf(const DeviceRow& row, DeviceSort sort) {
  std::string value;
  switch (sort) {
    case DeviceSort::kMac: value = row.mac; break;
    case DeviceSort::kModel: value = row.model; break;
    case DeviceSort::kIp: value = row.ip; break;
    case DeviceSort::kState: value = DeviceStateName(row.state); break;
    case DeviceSort::kSensor: value = row.sensor; break;
    case DeviceSort::kAdapter: value = row.adapter; break;
    case DeviceSort::kFirstSeen: value = std::to_string(row.firstSeen); break;
    case DeviceSort::kLastSeen: value = std::to_string(row.lastSeen); break;
  }
  return {value, row.mac, row.sensor};
}

EventKey KeyOf(const EventRow& row) { return {row.time, row.sensor, row.sequence}; }

SqlQuery DeviceListSql(const DeviceListQuery& q, Dialect dialect, int version) {
  const Table<DeviceRow>& t = DeviceTable();
  Builder b(dialect, version);
  FilterDevices(b, q.filter);
  const std::string column = b.Column(t, kDeviceSortColumns[static_cast<int>(q.sort)]);
  // The order always ends on (MAC, sensor), the key, so that it is total.
  const bool byMac = q.sort == DeviceSort::kMac;
  const std::string keys = "(" + column + (byMac ? "" : ", " + b.Column(t, "mac")) + ", " +
                           b.Column(t, "sensor") + ")";
  // Walking: the filter applies to the walked devices only, the cursor to
  // the walk.
  const std::string filter = q.walkAtMost != 0 ? b.TakeWhere() : "";
  if (q.after) {
    std::int64_t number = 0;
    const std::string& v = q.after->value;
    if (IsTime(q.sort)) std::from_chars(v.data(), v.data() + v.size(), number);
    const std::string value = IsTime(q.sort) ? b.TimeParam(number) : b.Param(v);
    b.Where(keys + (q.descending ? " < " : " > ") + "(" + value +
            (byMac ? "" : ", " + b.Param(q.after->mac)) + ", " + b.Param(q.after->sensor) + ")");
  }
  const char* way = q.descending ? " DESC" : "";
  const std::string order = " ORDER BY " + column + way +
                            (byMac ? "" : ", " + b.Column(t, "mac") + way) + ", " +
                            b.Column(t, "sensor") + way;
  // The same order, as expressions no index gives.
  const auto unindexed = [&](const char* name) {
    if (dialect == Dialect::kSqlite) return std::string("+") + name;
    const bool time = std::string(name) == "first_seen" || std::string(name) == "last_seen";
    return time ? std::string(name) + " + interval '0 s'" : std::string("(") + name + " || '') COLLATE \"C\"";
  };
  const char* sortName = kDeviceSortColumns[static_cast<int>(q.sort)];
  const std::string sorted = " ORDER BY " + unindexed(sortName) + way +
                             (byMac ? "" : ", " + unindexed("mac") + way) + ", " +
                             unindexed("sensor") + way;
  std::string head = b.Select(t);
  if (q.walkAtMost != 0) {
    // The walked devices under the table's own name, so that the columns
    // read the same. A subquery with a LIMIT is never merged into a query
    // with conditions: the walk stays a walk.
    const std::string name = b.Name(t);
    const std::string walk = "(SELECT * FROM " + name + b.TakeWhere() + order + " LIMIT " +
                             b.Param(static_cast<std::int64_t>(q.walkAtMost)) + ") AS " + name;
    head = head.substr(0, head.rfind(" FROM ")) + " FROM " + walk + filter;
  }
  const bool sortThem = q.sortMatches && q.walkAtMost == 0 && !FilterRangesOver(q.filter, q.sort);
  std::string tail = sortThem ? sorted : order;
  if (q.limit != 0) tail += " LIMIT " + b.Param(static_cast<std::int64_t>(q.limit));
  return b.Done(head, tail);
}

SqlQuery EventListSql(const EventListQuery& q, Dialect dialect, int version) {
  const Table<EventRow>& t = EventTable();
  Builder b(dialect, version);
  if (!q.sensor.empty()) b.Where(b.Column(t, "sensor") + " = " + b.Param(q.sensor));
  if (!q.mac.empty()) b.Where(b.Column(t, "mac") + " = " + b.Param(q.mac));
  if (q.kind) b.Where(b.Column(t, "kind") + " = " + b.Param(std::string(EventKindName(*q.kind))));
  if (q.vlan) b.Where(b.Column(t, "vlan") + " = " + b.Param(*q.vlan));
  if (q.since != 0) b.Where("time >= " + b.TimeParam(q.since));
  const std::string sensor = b.Column(t, "sensor");
  const char* way = q.newestFirst ? " DESC" : "";
  // A store older than the numbers gives every event 0 (an expression: a
  // plain 0 in ORDER BY names the first column).
  const std::string arrival = version >= kArrivalSince ? "arrival" : "CAST(0 AS bigint)";
  if (q.afterArrival) b.Where(arrival + " > " + b.Param(*q.afterArrival));
  if (q.arrivedBy) b.Where(arrival + " <= " + b.Param(*q.arrivedBy));
  if (q.byArrival) {
    std::string tail = " ORDER BY " + arrival + way;
    if (q.limit != 0) tail += " LIMIT " + b.Param(static_cast<std::int64_t>(q.limit));
    return b.Done(b.Select(t), tail);
  }
  if (q.afterSequence) {
    // The key's own order (sensor, sequence): its index answers it.
    b.Where("sequence > " + b.Param(*q.afterSequence));
    std::string tail = std::string(" ORDER BY sequence") + way;
    if (q.limit != 0) tail += " LIMIT " + b.Param(static_cast<std::int64_t>(q.limit));
    return b.Done(b.Select(t), tail);
  }
  if (q.after)
    b.Where("(time, " + sensor + ", sequence)" + (q.newestFirst ? " < " : " > ") + "(" +
            b.TimeParam(q.after->time) + ", " + b.Param(q.after->sensor) + ", " +
            b.Param(q.after->sequence) + ")");
  std::string tail = std::string(" ORDER BY time") + way + ", " + sensor + way + ", sequence" + way;
  if (q.limit != 0) tail += " LIMIT " + b.Param(static_cast<std::int64_t>(q.limit));
  return b.Done(b.Select(t), tail);
}

SqlQuery CountSql(CountOf what, const DeviceFilter& filter, Dialect dialect, int version,
                  std::size_t atMost) {
  Builder b(dialect, version);
  const bool tallied = version >= kTalliesSince;
  if (what == CountOf::kEventsByKindAndSensor && tallied)
    return b.Done(std::string("SELECT kind || ' ' || sensor, n FROM ") +
                      (dialect == Dialect::kSqlite ? "event_tally" : "quillan_event_tally"),
                  " WHERE n > 0");
  if (what == CountOf::kEventsByKindAndSensor)
    return b.Done(std::string("SELECT kind || ' ' || sensor, count(*) FROM ") +
                      b.Name(EventTable()),
                  " GROUP BY kind, sensor");
  const Table<DeviceRow>& t = DeviceTable();
  if (what == CountOf::kDevicesBySensorStateAndModel) {
    // Grouped by the select list's first item, so that its parameters need
    // not be repeated in the grouping.
    const std::string tab = b.Param(std::string("\t"));
    if (tallied && FiltersNothing(filter))
      return b.Done("SELECT sensor || " + tab + " || state || " + tab + " || model, CAST(sum(n) AS bigint) FROM " +
                        (dialect == Dialect::kSqlite ? "device_tally" : "quillan_device_tally"),
                    " GROUP BY 1 HAVING sum(n) > 0");
    FilterDevices(b, filter);
    return b.Done("SELECT " + b.Column(t, "sensor") + " || " + tab + " || " + b.Column(t, "state") +
                      " || " + tab + " || " + b.Column(t, "model") + ", count(*) FROM " + b.Name(t),
                  " GROUP BY 1");
  }
  const char* group = what == CountOf::kDevicesByState   ? "state"
                      : what == CountOf::kDevicesByModel  ? "model"
                      : what == CountOf::kDevicesBySensor ? "sensor"
                                                          : nullptr;
  if (tallied && TalliesAnswer(filter)) return TallyCountSql(b, group, filter, atMost);
  FilterDevices(b, filter);
  const std::string from = std::string(" FROM ") + b.Name(t);
  if (group == nullptr && atMost != 0)
    return b.Done("SELECT '', count(*) FROM (SELECT 1" + from,
                  " LIMIT " + b.Param(static_cast<std::int64_t>(atMost)) + ") AS matching");
  if (group == nullptr) return b.Done("SELECT '', count(*)" + from, "");
  const std::string column = b.Column(t, group);
  return b.Done("SELECT " + column + ", count(*)" + from, " GROUP BY " + column);
}

}  // namespace quillan::inventory
