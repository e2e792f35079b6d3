#include "inventory_lines.h"

#include <cstring>
#include <string>
#include <vector>

#include "control_text.h"
#include "json_text.h"
#include "time_text.h"

namespace quillan::cli {
namespace {

using inventory::DeviceRow;
using inventory::EventRow;

// Stored values may come from any writer of a shared inventory: escaped,
// they can neither add a line or a column nor drive a terminal.
void Separated(OutputBuffer& out, const char* const* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.Put('\t');
    AppendEscaped(out, fields[i]);
  }
  out.Put('\n');
}

// RFC 4180: a field with a comma, a quote or a line end goes in quotes, its
// quotes doubled.
void CsvField(OutputBuffer& out, const char* text) {
  if (std::strpbrk(text, ",\"\r\n") == nullptr) {
    out.Append(text);
    return;
  }
  out.Put('"');
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '"') out.Put('"');
    out.Put(*p);
  }
  out.Put('"');
}

const char* OrDash(const std::string& text) { return text.empty() ? "-" : text.c_str(); }
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// A VLAN's digits; empty for none, which each format then writes as it
// writes any missing value (JSON's number member makes it null).
std::string VlanText(std::int64_t vlan) {
  return vlan == inventory::kNoVlanId ? std::string() : std::to_string(vlan);
}

// An event's names, the same in JSON and in the CSV header.
constexpr const char* kEventNames[] = {"event",       "mac",    "model",    "ip",
                                       "old_ip",      "adapter", "old_adapter", "time",
                                       "sensor",      "sequence", "other_mac", "silent_since",
                                       "vlan"};

void CsvLine(OutputBuffer& out, const char* const* fields, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out.Put(',');
    CsvField(out, fields[i]);
  }
  out.Put('\n');
}

}  // namespace

void WriteFieldsLine(OutputBuffer& out, const char* const* fields, std::size_t count,
                     RowFormat format) {
  if (format == RowFormat::kCsv) CsvLine(out, fields, count);
  else Separated(out, fields, count);
}

std::string EventTimeText(inventory::Millis time) {
  char text[kTimeTextBytes];
  WriteTimeText(text, time / 1000, time % 1000 * 1000);
  return text;
}

void WriteEventCsvHeader(OutputBuffer& out) { CsvLine(out, kEventNames, std::size(kEventNames)); }

void WriteEventLine(OutputBuffer& out, const EventRow& e, RowFormat format, bool withSensor) {
  const std::string time = EventTimeText(e.time);
  const std::string silent = e.silentSince == 0 ? "" : EventTimeText(e.silentSince);
  const char* kind = inventory::EventKindName(e.kind);
  const std::string vlan = VlanText(e.vlan);
  if (format == RowFormat::kJson) {
    out.Put('{');
    AppendJsonMember(out, "event", kind, true);
    AppendJsonMember(out, "mac", e.mac.c_str());
    AppendJsonMember(out, "model", e.model.c_str());
    AppendJsonMember(out, "ip", e.ip.c_str());
    AppendJsonMember(out, "old_ip", OrNull(e.oldIp));
    AppendJsonMember(out, "adapter", e.adapter.c_str());
    AppendJsonMember(out, "old_adapter", OrNull(e.oldAdapter));
    AppendJsonMember(out, "time", time.c_str());
    AppendJsonMember(out, "sensor", e.sensor.c_str());
    AppendJsonNumber(out, "sequence", std::to_string(e.sequence).c_str());
    AppendJsonMember(out, "other_mac", OrNull(e.otherMac));
    AppendJsonMember(out, "silent_since", silent.empty() ? nullptr : silent.c_str());
    AppendJsonNumber(out, "vlan", vlan.c_str());
    out.Append("}\n", 2);
    return;
  }
  if (format == RowFormat::kCsv) {
    const std::string sequence = std::to_string(e.sequence);
    const char* fields[] = {kind, e.mac.c_str(), e.model.c_str(), e.ip.c_str(), e.oldIp.c_str(),
                            e.adapter.c_str(), e.oldAdapter.c_str(), time.c_str(),
                            e.sensor.c_str(), sequence.c_str(), e.otherMac.c_str(),
                            silent.c_str(), vlan.c_str()};
    static_assert(std::size(fields) == std::size(kEventNames));
    CsvLine(out, fields, std::size(fields));
    return;
  }
  const char* fields[] = {time.c_str(),      kind,
                          e.mac.c_str(),     e.model.c_str(),
                          e.ip.c_str(),      e.adapter.c_str(),
                          OrDash(e.oldIp),   OrDash(e.oldAdapter),
                          OrDash(e.otherMac), OrDash(silent),
                          OrDash(vlan),      e.sensor.c_str()};
  Separated(out, fields, std::size(fields) - (withSensor ? 0 : 1));
}

// A device's names, the same in JSON and in the CSV header.
// `changes` and `vlan` are the only numbers.
constexpr const char* kDeviceNames[] = {"mac",       "model",  "ip",    "adapter", "first_seen",
                                        "last_seen", "sensor", "state", "changes", "vlan",
                                        "ipv6"};
constexpr std::size_t kChangesAt = 8, kVlanAt = 9, kIpv6At = 10;

void WriteDeviceCsvHeader(OutputBuffer& out) {
  CsvLine(out, kDeviceNames, std::size(kDeviceNames));
}

std::string Ipv6List(const std::vector<inventory::Ipv6AddressRow>& addresses) {
  std::string list;
  for (const inventory::Ipv6AddressRow& a : addresses)
    if (a.scope == inventory::Ipv6Scope::kLinkLocal) list += (list.empty() ? "" : " ") + a.address;
  for (const inventory::Ipv6AddressRow& a : addresses)
    if (a.scope != inventory::Ipv6Scope::kLinkLocal) list += (list.empty() ? "" : " ") + a.address;
  return list;
}

void WriteDeviceLine(OutputBuffer& out, const DeviceRow& d, RowFormat format,
                     const std::vector<inventory::Ipv6AddressRow>& addresses) {
  const std::string first = EventTimeText(d.firstSeen);
  const std::string last = EventTimeText(d.lastSeen);
  const std::string changes = std::to_string(d.changes);
  const std::string vlan = VlanText(d.vlan);
  const std::string ipv6 = Ipv6List(addresses);
  const char* fields[] = {d.mac.c_str(), d.model.c_str(), d.ip.c_str(), d.adapter.c_str(),
                          first.c_str(), last.c_str(), d.sensor.c_str(),
                          inventory::DeviceStateName(d.state), changes.c_str(), vlan.c_str(),
                          ipv6.c_str()};
  static_assert(std::size(fields) == std::size(kDeviceNames));
  switch (format) {
    case RowFormat::kJson:
      out.Put('{');
      for (std::size_t i = 0; i < std::size(fields); ++i) {
        if (i == kChangesAt || i == kVlanAt)
          AppendJsonNumber(out, kDeviceNames[i], fields[i]);
        else if (i == kIpv6At)
          AppendJsonMember(out, kDeviceNames[i], OrNull(ipv6), false);
        else
          AppendJsonMember(out, kDeviceNames[i], fields[i], i == 0);
      }
      out.Append("}\n", 2);
      return;
    case RowFormat::kCsv:
      CsvLine(out, fields, std::size(fields));
      return;
    case RowFormat::kText:
      fields[kVlanAt] = OrDash(vlan);
      fields[kIpv6At] = OrDash(ipv6);
      Separated(out, fields, std::size(fields));
      return;
  }
}

}  // namespace quillan::cli
