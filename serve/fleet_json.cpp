#include "fleet_json.h"

#include <chrono>

#include "sensor_health.h"
#include "web_text.h"

namespace quillan::serve {
namespace {

// Builds one object member by member.
class Object {
 public:
  Object& Text(const char* key, const std::string& value) {
    return Raw(key, JsonString(value));
  }
  Object& Text(const char* key, const std::optional<std::string>& value) {
    return Raw(key, value ? JsonString(*value) : "null");
  }
  Object& Time(const char* key, Millis value) {
    return Raw(key, value > 0 ? JsonString(TimeText(value)) : "null");
  }
  Object& Number(const char* key, std::uint64_t value) { return Raw(key, std::to_string(value)); }
  Object& Raw(const char* key, const std::string& json) {
    text_ += text_.size() > 1 ? ",\"" : "\"";
    text_ += key;
    text_ += "\":";
    text_ += json;
    return *this;
  }
  std::string Done() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

std::string SpanJson(const HeldValue& v) {
  return Object().Text("sensor", v.sensor).Text("value", v.value).Time("from", v.from)
      .Time("to", v.to).Done();
}

// A VLAN as a number, null for none.
std::string VlanJson(std::int64_t vlan) {
  return vlan == inventory::kNoVlanId ? "null" : std::to_string(vlan);
}
std::string VlanCsv(std::int64_t vlan) {
  return vlan == inventory::kNoVlanId ? "" : std::to_string(vlan);
}

}  // namespace

std::string DeviceJson(const Device& d) {
  return Object()
      .Text("mac", d.mac)
      .Text("model", d.model)
      .Text("ip", d.ip)
      .Text("adapter", d.adapter)
      .Time("first_seen", d.firstSeen)
      .Time("last_seen", d.lastSeen)
      .Text("sensor", d.sensor)
      .Text("state", std::string(StateName(d.state)))
      .Raw("vlan", VlanJson(d.vlan))
      .Done();
}

std::string EventJson(const Event& e) {
  return Object()
      .Text("event", e.kind)
      .Text("mac", e.mac)
      .Text("model", e.model)
      .Text("ip", e.ip)
      .Text("old_ip", e.oldIp)
      .Text("adapter", e.adapter)
      .Text("old_adapter", e.oldAdapter)
      .Time("time", e.time)
      .Text("sensor", e.sensor)
      .Number("sequence", static_cast<std::uint64_t>(e.sequence))
      .Text("other_mac", e.otherMac)
      .Time("silent_since", e.silentSince)
      .Raw("vlan", VlanJson(e.vlan))
      .Done();
}

// The members of `quillan sensors --json` (inventory/sensor_health.h), then
// what the inventory itself says of the sensor.
std::string SensorJson(const Sensor& s) {
  Object o;
  inventory::HeartbeatRow none;
  none.sensor = s.name;
  const inventory::HeartbeatRow& beat = s.heartbeat ? s.heartbeat->stored : none;
  const Millis now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  for (const inventory::HealthValue& v : inventory::HealthValues(beat, now)) {
    const bool known = v.value && (s.heartbeat || std::string(v.name) == "sensor");
    if (!known) {
      o.Raw(v.name, "null");
    } else if (const auto* text = std::get_if<std::string>(&*v.value)) {
      o.Text(v.name, *text);
    } else if (const auto* names = std::get_if<std::vector<std::string>>(&*v.value)) {
      std::string list = "[";
      for (const std::string& name : *names) list += (list.size() > 1 ? "," : "") + JsonString(name);
      o.Raw(v.name, list + "]");
    } else {
      const std::int64_t n = std::get<std::int64_t>(*v.value);
      if (v.kind == inventory::HealthValue::Kind::kTime) o.Time(v.name, n);
      else o.Raw(v.name, std::to_string(n));
    }
  }
  if (s.notifyBacklog) o.Number("notify_backlog", *s.notifyBacklog);
  else o.Raw("notify_backlog", "null");
  return o.Number("devices", s.devices).Time("last_event", s.lastEvent)
      .Time("last_device_seen", s.lastDeviceSeen).Done();
}

std::string HistoryJson(const DeviceHistory& h) {
  return Object()
      .Raw("devices", JsonArray(h.rows, DeviceJson))
      .Raw("ips", JsonArray(h.ips, SpanJson))
      .Raw("adapters", JsonArray(h.adapters, SpanJson))
      .Raw("presence", JsonArray(h.presence, [](const Presence& p) {
             return Object().Text("sensor", p.sensor).Time("from", p.from).Time("to", p.to)
                 .Done();
           }))
      .Raw("events", JsonArray(h.events, EventJson))
      .Raw("ipv6", JsonArray(h.ipv6, [](const inventory::Ipv6AddressRow& a) {
             return Object().Text("address", a.address)
                 .Text("scope", std::string(inventory::Ipv6ScopeName(a.scope)))
                 .Text("sensor", a.sensor).Time("first_seen", a.firstSeen)
                 .Time("last_seen", a.lastSeen).Done();
           }))
      .Done();
}

const char kDeviceCsvHeader[] =
    "mac,model,ip,adapter,first_seen,last_seen,sensor,state,vlan\r\n";
const char kEventCsvHeader[] =
    "event,mac,model,ip,old_ip,adapter,old_adapter,time,sensor,sequence,other_mac,silent_since,vlan\r\n";

std::string DeviceCsv(const Device& d) {
  return CsvField(d.mac) + ',' + CsvField(d.model) + ',' + CsvField(d.ip) + ',' +
         CsvField(d.adapter) + ',' + TimeText(d.firstSeen) + ',' + TimeText(d.lastSeen) + ',' +
         CsvField(d.sensor) + ',' + StateName(d.state) + ',' + VlanCsv(d.vlan) + "\r\n";
}

std::string EventCsv(const Event& e) {
  return CsvField(e.kind) + ',' + CsvField(e.mac) + ',' + CsvField(e.model) + ',' +
         CsvField(e.ip) + ',' + CsvField(e.oldIp.value_or("")) + ',' + CsvField(e.adapter) +
         ',' + CsvField(e.oldAdapter.value_or("")) + ',' + TimeText(e.time) + ',' +
         CsvField(e.sensor) + ',' + std::to_string(e.sequence) + ',' +
         CsvField(e.otherMac.value_or("")) + ',' +
         (e.silentSince > 0 ? TimeText(e.silentSince) : "") + ',' + VlanCsv(e.vlan) + "\r\n";
}

}  // namespace quillan::serve
