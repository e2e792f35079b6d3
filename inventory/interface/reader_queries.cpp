#include "reader_queries.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <limits>
#include <set>
#include <utility>

#include "addresses.h"
#include "postgres_rows.h"
#include "row_declaration.h"
#include "schema_versions.h"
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
  // `indexed` false: the same value as an expression no index answers.
  template <typename Row>
  std::string Column(const Table<Row>& table, const std::string& name, bool indexed = true) const {
    for (const Field<Row>& f : table.fields) {
      if (name != f.name) continue;
      if (f.since > version_) return f.fill;
      const bool text = f.type == ColumnType::kText || f.type == ColumnType::kName;
      if (dialect_ == Dialect::kSqlite) return indexed ? name : "+" + name;
      if (indexed) return text ? name + " COLLATE \"C\"" : name;
      if (text) return "(" + name + " || '') COLLATE \"C\"";
      return f.type == ColumnType::kTime ? "(" + name + " + interval '0 s')" : "(" + name + " + 0)";
    }
    return "NULL";  // not reached: callers name declared columns only
  }
  // Whether the filter's `term` may be answered by its index.
  void Through(std::optional<FilterTerm> term, bool indexed) {
    through_ = term;
    noneIndexed_ = !indexed;
  }
  bool Indexed(FilterTerm term) const { return !noneIndexed_ && (!through_ || *through_ == term); }
  // A device column for `term`'s conditions.
  std::string DeviceColumn(FilterTerm term, const std::string& name) const {
    return Column(DeviceTable(), name, Indexed(term));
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
  std::optional<FilterTerm> through_;
  bool noneIndexed_ = false;
  std::string where_;
  SqlQuery query_;
};

// Where the devices are unheard: a stopped or silent sensor, or a lost or
// carrierless adapter of one; empty when every sensor listens everywhere.
std::string UnheardCondition(Builder& b, const Unheard& unheard) {
  const auto column = [&](const char* name) { return b.DeviceColumn(FilterTerm::kState, name); };
  std::vector<std::string> any;
  if (!unheard.sensors.empty()) {
    std::string in;
    for (const std::string& sensor : unheard.sensors) {
      if (!in.empty()) in += ", ";
      in += b.Param(sensor);
    }
    any.push_back(column("sensor") + " IN (" + in + ")");
  }
  for (const auto& [sensor, adapter] : unheard.adapters) {
    std::string pair = "(";
    pair += column("sensor") + " = " + b.Param(sensor);
    pair += " AND " + column("adapter") + " = " + b.Param(adapter) + ")";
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
  const std::string state = b.DeviceColumn(FilterTerm::kState, "state");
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

// Whether the search could start a MAC (hex digits, ':' or '-'), or an IP
// (digits and '.'): a range that cannot match is left out, so that the
// search is as few ranges as its text can match.
bool CouldStart(const std::string& text, const char* allowed) {
  for (const char c : text)
    if (std::string(allowed).find(static_cast<char>(std::toupper(static_cast<unsigned char>(c)))) ==
        std::string::npos)
      return false;
  return true;
}
constexpr char kMacCharacters[] = "0123456789ABCDEF:-";
constexpr char kIpCharacters[] = "0123456789.";

// `indexed` false: no term is found through its index (each is tested on
// devices found otherwise).
void FilterDevices(Builder& b, const DeviceFilter& f, bool indexed = true) {
  b.Through(f.through, indexed);
  using T = FilterTerm;
  if (f.state) FilterShownState(b, *f.state, f.unheard);
  if (!f.sensor.empty()) b.Where(b.DeviceColumn(T::kSensor, "sensor") + " = " + b.Param(f.sensor));
  if (!f.model.empty()) b.Where(b.DeviceColumn(T::kModel, "model") + " = " + b.Param(f.model));
  if (f.vlan) b.Where(b.DeviceColumn(T::kVlan, "vlan") + " = " + b.Param(*f.vlan));
  if (f.network) {
    // The whole bytes of the network are a text prefix of its addresses,
    // which the IP's index narrows to before the exact test.
    std::string prefix;
    for (int byte = 0; byte < f.network->bits / 8; ++byte)
      prefix += std::to_string((f.network->address >> (24 - 8 * byte)) & 0xFF) +
                (byte < 3 ? "." : "");
    const std::string ip = b.DeviceColumn(T::kNetwork, "ip");
    if (f.network->bits == 32) b.Where(ip + " = " + b.Param(prefix));
    else if (!prefix.empty()) b.StartsWith(ip, prefix);
    if (f.network->bits < 32) b.Where(b.IpIn(ip, *f.network));
  }
  if (!f.macPrefix.empty()) b.StartsWith(b.DeviceColumn(T::kMacPrefix, "mac"), f.macPrefix);
  const std::string seen = b.DeviceColumn(T::kSeen, "last_seen");
  if (f.notSeenSince != 0) b.Where(seen + " < " + b.TimeParam(f.notSeenSince));
  if (f.seenSince != 0) b.Where(seen + " >= " + b.TimeParam(f.seenSince));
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
    std::vector<std::string> ranges;
    if (CouldStart(f.search, kMacCharacters))
      ranges.push_back(b.StartsWithCondition(b.DeviceColumn(T::kSearch, "mac"), mac));
    if (CouldStart(f.search, kIpCharacters))
      ranges.push_back(b.StartsWithCondition(b.DeviceColumn(T::kSearch, "ip"), f.search));
    for (const std::string& model : models)
      ranges.push_back(b.StartsWithCondition(b.DeviceColumn(T::kSearch, "model"), model));
    std::string any;
    for (const std::string& range : ranges) any += (any.empty() ? "" : " OR ") + range;
    b.Where("(" + any + ")");
  }
}

// The schema whose indexes give every sortable column and the events' kinds,
// devices and sensors in time order (sqlite_store.cpp).
constexpr int kSensorIndexSince = 3;

bool IsTime(DeviceSort sort) { return sort == DeviceSort::kFirstSeen || sort == DeviceSort::kLastSeen; }

// The term whose range of an index is also a range of the sort column's
// own index: walking that range is the page, and sorting it would cost more.
std::optional<FilterTerm> SortsOwnTerm(DeviceSort sort) {
  switch (sort) {
    case DeviceSort::kMac: return FilterTerm::kMacPrefix;
    case DeviceSort::kModel: return FilterTerm::kModel;
    case DeviceSort::kIp: return FilterTerm::kNetwork;
    case DeviceSort::kState: return FilterTerm::kState;
    case DeviceSort::kSensor: return FilterTerm::kSensor;
    case DeviceSort::kLastSeen: return FilterTerm::kSeen;
    case DeviceSort::kAdapter:
    case DeviceSort::kFirstSeen: return std::nullopt;
  }
  return std::nullopt;
}

// Whether the filter is a range of the sort column's own index (the one
// the filter is found through, where it names one).
bool FilterRangesOver(const DeviceFilter& f, DeviceSort sort) {
  const std::optional<FilterTerm> own = SortsOwnTerm(sort);
  if (!own) return false;
  if (f.through) return *f.through == *own;
  const std::vector<FilterTerm> terms = TermsOf(f);
  return std::find(terms.begin(), terms.end(), *own) != terms.end();
}

// From kTalliesSince the writers keep counts of devices and events: a count
// that filters by no more than those reads a few rows of them instead of
// every device or event.
static_assert(kSqliteInventorySchema.Written(kTalliesSince) &&
              kPostgresSchema.Written(kTalliesSince));

bool TalliesAnswer(const DeviceFilter& f) {
  return !f.network && f.macPrefix.empty() && f.notSeenSince == 0 && f.seenSince == 0 &&
         f.search.empty() && !f.vlan &&
         // Gone is shown as stored, wherever a sensor listens.
         (!f.state || f.unheard.Empty() || *f.state == DeviceState::kGone);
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

std::vector<FilterTerm> TermsOf(const DeviceFilter& f) {
  using T = FilterTerm;
  const std::pair<bool, FilterTerm> held[] = {
      {!f.search.empty(), T::kSearch},
      {!f.macPrefix.empty(), T::kMacPrefix},
      {f.network.has_value(), T::kNetwork},
      {!f.model.empty(), T::kModel},
      {f.vlan.has_value(), T::kVlan},
      {!f.sensor.empty(), T::kSensor},
      {f.notSeenSince != 0 || f.seenSince != 0, T::kSeen},
      {f.state.has_value(), T::kState},
  };
  std::vector<FilterTerm> out;
  for (const auto& [present, term] : held)
    if (present) out.push_back(term);
  return out;
}

DeviceFilter OnlyTerm(const DeviceFilter& f, FilterTerm term) {
  DeviceFilter only;
  only.through = term;
  switch (term) {
    case FilterTerm::kSearch: only.search = f.search; break;
    case FilterTerm::kMacPrefix: only.macPrefix = f.macPrefix; break;
    case FilterTerm::kNetwork: only.network = f.network; break;
    case FilterTerm::kModel: only.model = f.model; break;
    case FilterTerm::kVlan: only.vlan = f.vlan; break;
    case FilterTerm::kSensor: only.sensor = f.sensor; break;
    case FilterTerm::kSeen:
      only.notSeenSince = f.notSeenSince;
      only.seenSince = f.seenSince;
      break;
    case FilterTerm::kState:
      only.state = f.state;
      only.unheard = f.unheard;
      break;
  }
  return only;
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
  // SQLite walks between the cursor and the walk's last device, the filter
  // tested on each device on the way (so found through no index of its
  // own): the walk stops at the page's last device however far the walk
  // might go.
  const bool boundedWalk = q.walkAtMost != 0 && dialect == Dialect::kSqlite;
  FilterDevices(b, q.filter, !boundedWalk);
  const bool sortThem = q.sortMatches && q.walkAtMost == 0 && !FilterRangesOver(q.filter, q.sort);
  // Matches found through a term of the filter and then sorted: the cursor
  // is tested on them too, lest its range lead the planner down the sort
  // column's index instead.
  const bool cursorIndexed = !(sortThem && q.filter.through);
  const char* sortName = kDeviceSortColumns[static_cast<int>(q.sort)];
  // The order always ends on (MAC, sensor), the key, so that it is total.
  const bool byMac = q.sort == DeviceSort::kMac;
  std::vector<const char*> keyNames{sortName};
  if (!byMac) keyNames.push_back("mac");
  keyNames.push_back("sensor");
  const auto list = [&](const std::function<std::string(const char*)>& each) {
    std::string out;
    for (const char* name : keyNames) out += (out.empty() ? "" : ", ") + each(name);
    return out;
  };
  const std::string keys =
      "(" + list([&](const char* name) { return b.Column(t, name, cursorIndexed); }) + ")";
  const char* way = q.descending ? " DESC" : "";
  const std::string order =
      " ORDER BY " + list([&](const char* name) { return b.Column(t, name) + way; });
  // The same order, as expressions no index gives.
  const std::string sorted =
      " ORDER BY " + list([&](const char* name) { return b.Column(t, name, false) + way; });
  // After the cursor (its parameters made anew for each use).
  const auto afterCursor = [&]() {
    std::int64_t number = 0;
    const std::string& v = q.after->value;
    if (IsTime(q.sort)) std::from_chars(v.data(), v.data() + v.size(), number);
    const std::string value = IsTime(q.sort) ? b.TimeParam(number) : b.Param(v);
    return keys + (q.descending ? " < " : " > ") + "(" + value +
           (byMac ? "" : ", " + b.Param(q.after->mac)) + ", " + b.Param(q.after->sensor) + ")";
  };
  if (boundedWalk) {
    // Each key of the walk's last device, or past every device where
    // fewer are left: one step at a time down the sort column's index,
    // which holds the key.
    const auto last = [&](const char* name) {
      const bool text = !IsTime(q.sort) || std::string(name) != sortName;
      const Parameter past = text ? Parameter(q.descending ? std::string() : std::string(kTop))
                                  : Parameter(q.descending ? std::numeric_limits<std::int64_t>::min()
                                                           : std::numeric_limits<std::int64_t>::max());
      return "coalesce((SELECT " + std::string(name) + " FROM " + b.Name(t) +
             (q.after ? " WHERE " + afterCursor() : "") + order + " LIMIT 1 OFFSET " +
             b.Param(static_cast<std::int64_t>(q.walkAtMost - 1)) + "), " + b.Param(past) + ")";
    };
    b.Where(keys + (q.descending ? " >= " : " <= ") + "(" + list(last) + ")");
  }
  // Walking the subquery's way: the filter applies to the walked devices
  // only, the cursor to the walk.
  const std::string filter = q.walkAtMost != 0 && !boundedWalk ? b.TakeWhere() : "";
  if (q.after) b.Where(afterCursor());
  std::string head = b.Select(t);
  if (q.walkAtMost != 0 && !boundedWalk) {
    // The walked devices under the table's own name, so that the columns
    // read the same. A subquery with a LIMIT is never merged into a query
    // with conditions: the walk stays a walk.
    const std::string name = b.Name(t);
    const std::string walk = "(SELECT * FROM " + name + b.TakeWhere() + order + " LIMIT " +
                             b.Param(static_cast<std::int64_t>(q.walkAtMost)) + ") AS " + name;
    head = head.substr(0, head.rfind(" FROM ")) + " FROM " + walk + filter;
  }
  std::string tail = sortThem ? sorted : order;
  if (q.limit != 0) tail += " LIMIT " + b.Param(static_cast<std::int64_t>(q.limit));
  return b.Done(head, tail);
}

SqlQuery EventListSql(const EventListQuery& q, Dialect dialect, int version) {
  const Table<EventRow>& t = EventTable();
  Builder b(dialect, version);
  // One index finds the events, whatever the planner's statistics say: in
  // the order received, the arrival's; after a sensor's number, the key's;
  // in time order, a device's, else a kind's (which holds the sensor, so
  // that a sensor is tested without reading the event), else a sensor's.
  // The other conditions are tested on the events it found.
  const bool inTime = !q.byArrival && !q.afterSequence;
  const bool byMac = inTime && !q.mac.empty();
  const bool byKind = inTime && !byMac && q.kind;
  const bool bySensor = q.afterSequence || (inTime && !byMac && !byKind);
  if (!q.sensor.empty())
    b.Where(b.Column(t, "sensor", bySensor) + " = " + b.Param(q.sensor));
  if (!q.mac.empty()) b.Where(b.Column(t, "mac", byMac) + " = " + b.Param(q.mac));
  if (q.kind)
    b.Where(b.Column(t, "kind", byKind) + " = " + b.Param(std::string(EventKindName(*q.kind))));
  if (q.vlan) b.Where(b.Column(t, "vlan") + " = " + b.Param(*q.vlan));
  if (q.since != 0) b.Where(std::string(inTime ? "time" : b.Column(t, "time", false)) + " >= " +
                            b.TimeParam(q.since));
  const std::string sensor = b.Column(t, "sensor");
  const char* way = q.newestFirst ? " DESC" : "";
  // A store older than the numbers gives every event 0 (an expression: a
  // plain 0 in ORDER BY names the first column).
  const std::string arrival = version >= kArrivalSince ? "arrival" : "CAST(0 AS bigint)";
  const std::string testedArrival = version < kArrivalSince ? arrival
                                    : q.byArrival           ? arrival
                                    : dialect == Dialect::kSqlite ? "+arrival"
                                                                  : "(arrival + 0)";
  if (q.afterArrival) b.Where(testedArrival + " > " + b.Param(*q.afterArrival));
  if (q.arrivedBy) b.Where(testedArrival + " <= " + b.Param(*q.arrivedBy));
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
  // The index's own leading column first (one value here, so the order is
  // the same): only that index gives the order, and no planner prefers a
  // walk of all events in time.
  const std::string lead = byMac                            ? b.Column(t, "mac")
                           : byKind                         ? b.Column(t, "kind")
                           : bySensor && !q.sensor.empty() ? sensor
                                                            : "";
  std::string tail = " ORDER BY " + (lead.empty() ? "" : lead + way + ", ") + "time" + way + ", " +
                     sensor + way + ", sequence" + way;
  if (q.limit != 0) tail += " LIMIT " + b.Param(static_cast<std::int64_t>(q.limit));
  std::string head = b.Select(t);
  // A sensor's events in time order: its index in that order, not the key
  // (sensor, sequence), which a planner that takes the sensor for narrow
  // would use and then sort.
  if (dialect == Dialect::kSqlite && bySensor && !q.sensor.empty() && version >= kSensorIndexSince)
    head += " INDEXED BY event_by_sensor";
  return b.Done(head, tail);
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
