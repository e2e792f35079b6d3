/*
 * Turns URL parameters into typed device and event queries, and turns such queries back into link
 * text. Both readers start from a default query, treat an empty parameter as not given, and stop
 * at the first value that does not parse, leaving a message in `error`. The writers go the other
 * way through one shared joiner that drops empty values, so a setting at its default is passed as
 * an empty string and stays out of the link. A default changed in the query structs must therefore
 * be changed in the writers too.
 */
#include "fleet_request.h"

#include <charconv>
#include <utility>
#include <vector>

#include "reader_queries.h"
#include "web_text.h"
#include "addresses.h"
#include "time_input.h"

namespace quillan::serve {
namespace {

// An empty parameter leaves `out` untouched, so the caller's default limit stands.
bool ReadLimit(const WebRequest& request, std::size_t& out, std::string& error) {
  const std::string text = request.Param("limit");
  if (text.empty()) return true;
  std::size_t value = 0;
  const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
  // `from_chars` stops at the first character that is not a digit, so the end check is what
  // refuses "50x"; a number too big for `size_t` comes back as a fault.
  if (fault != std::errc() || end != text.data() + text.size() || value < 1 ||
      value > kMaxPageRows) {
    error = "limit must be a whole number from 1 to " + std::to_string(kMaxPageRows);
    return false;
  }
  out = value;
  return true;
}

// Skipped pairs do not count towards the separator: an empty q, state "gone" and limit "50" give
// "?state=gone&limit=50". Only values are encoded, so names must already be fit for a URL.
std::string QueryText(const std::vector<std::pair<const char*, std::string>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (value.empty()) continue;
    out += out.empty() ? '?' : '&';
    out += std::string(name) + "=" + UrlEncode(value);
  }
  return out;
}

// `vlan=`: a VLAN id (1 to 4094) or `none`.
bool ReadVlan(const WebRequest& request, std::optional<std::int64_t>& out, std::string& error) {
  const std::string text = request.Param("vlan");
  if (text.empty()) return true;
  out = inventory::ParseVlanId(text);
  if (!out) error = "vlan must be a VLAN id from 1 to 4094, or none";
  return out.has_value();
}

// An unset filter becomes empty and drops out of the link, while untagged is written as "none", so
// the two stay distinct.
std::string VlanParam(const std::optional<std::int64_t>& vlan) {
  if (!vlan) return "";
  return *vlan == inventory::kNoVlanId ? "none" : std::to_string(*vlan);
}

}  // namespace

bool ReadDeviceQuery(const WebRequest& request, DeviceQuery& out, std::string& error) {
  // Clears whatever the caller's query held; on a false return it may be partly filled.
  out = {};
  out.search = request.Param("q");
  out.sensor = request.Param("sensor");
  out.model = request.Param("model");
  out.after = request.Param("after");
  if (const std::string ip = request.Param("ip"); !ip.empty()) {
    if (!inventory::ParseIpv4Network(ip)) {
      error = "ip must be an IPv4 address or network (10.1.0.0/16) with no host bits set";
      return false;
    }
    // The text is kept as typed; parsing it above only checks it.
    out.network = ip;
  }
  if (const std::string mac = request.Param("mac"); !mac.empty()) {
    const auto prefix = inventory::ParseMacPrefix(mac);
    if (!prefix) {
      error = "mac must be the start of a MAC address in whole bytes (02:5C:B1)";
      return false;
    }
    // Unlike `ip`, this stores the parser's form and not the typed text.
    out.macPrefix = *prefix;
  }
  if (!ReadVlan(request, out.vlan, error)) return false;
  if (const std::string state = request.Param("state"); !state.empty()) {
    out.state = StateFromName(state);
    if (!out.state) {
      error = "state must be online, gone, conflict, flapping or unwatched";
      return false;
    }
  }
  if (const std::string sort = request.Param("sort"); !sort.empty()) {
    const auto column = ColumnFromName(sort);
    if (!column) {
      error = "sort must name a column: mac, model, ip, state, sensor, adapter, first_seen, "
              "last_seen";
      return false;
    }
    out.sort = *column;
  }
  const std::string direction = request.Param("dir");
  if (!direction.empty() && direction != "asc" && direction != "desc") {
    error = "dir must be asc or desc";
    return false;
  }
  // An absent `dir` means ascending.
  out.descending = direction == "desc";
  return ReadLimit(request, out.limit, error);
}

bool ReadEventQuery(const WebRequest& request, EventQuery& out, std::string& error) {
  out = {};
  out.kind = request.Param("kind");
  if (!out.kind.empty() && !inventory::EventKindFromName(out.kind)) {
    std::string kinds;
    for (const std::string& k : inventory::EventKindNames()) kinds += (kinds.empty() ? "" : ", ") + k;
    error = "kind must be one of " + kinds;
    return false;
  }
  out.sensor = request.Param("sensor");
  if (const std::string mac = request.Param("mac"); !mac.empty()) {
    const auto whole = ReadMac(mac);
    if (!whole) {
      error = "mac must be a whole MAC address (02:5C:B1:12:34:56)";
      return false;
    }
    out.mac = *whole;
  }
  out.after = request.Param("after");
  // Presence is tested apart from the value, because a set but empty `newer` asks for events from
  // the very first one, while an absent one leaves `newerThan` unset.
  if (request.query.count("newer") > 0) out.newerThan = request.Param("newer");
  if (!ReadVlan(request, out.vlan, error)) return false;
  if (const std::string since = request.Param("since"); !since.empty()) {
    // The command line's forms: a time, a day, or a time ago.
    if (!text::ParseSinceTime(since.c_str(), text::NowMillis(), out.since)) {
      error = "since must be an RFC 3339 time (2026-12-15T09:00:00Z), a date (2026-12-15) "
              "or a time ago (90s, 15m, 1h, 2d)";
      return false;
    }
  }
  return ReadLimit(request, out.limit, error);
}

// Going through the numeric key gives one spelling for every accepted way of typing the same
// address.
std::optional<std::string> ReadMac(const std::string& text) {
  std::uint64_t key = 0;
  if (!inventory::TypedMacKey(text.c_str(), key)) return std::nullopt;
  return inventory::MacText(key);
}

// Sorting by MAC, ascending order and a limit of 100 are `DeviceQuery`'s defaults, so they are
// left out and reading the link restores them.
std::string DeviceQueryText(const DeviceQuery& q) {
  return QueryText({{"q", q.search},
                    {"state", q.state ? StateName(*q.state) : ""},
                    {"sensor", q.sensor},
                    {"model", q.model},
                    {"ip", q.network},
                    {"mac", q.macPrefix},
                    {"vlan", VlanParam(q.vlan)},
                    {"sort", q.sort == DeviceColumn::kMac ? "" : ColumnName(q.sort)},
                    {"dir", q.descending ? "desc" : ""},
                    {"limit", q.limit == 100 ? "" : std::to_string(q.limit)}});
}

// `since` is written as a fixed time, so a view opened with "1h" links to the moment that was
// worked out then, not to a moving hour. Both `after` and `newerThan` are left out.
std::string EventQueryText(const EventQuery& q) {
  return QueryText({{"kind", q.kind},
                    {"sensor", q.sensor},
                    {"mac", q.mac},
                    {"vlan", VlanParam(q.vlan)},
                    {"since", q.since > 0 ? TimeText(q.since) : ""},
                    {"limit", q.limit == 100 ? "" : std::to_string(q.limit)}});
}

}  // namespace quillan::serve
