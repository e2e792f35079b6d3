#include "fleet_json.h"

#include <chrono>
#include <span>
#include <variant>

#include "row_declaration.h"
#include "csv_field.h"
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

using inventory::OutputValue;

// A value as text: a time in RFC 3339, a number's digits; empty for none.
std::string ValueText(const OutputValue& v) {
  if (!v.value) return std::string();
  if (const auto* text = std::get_if<std::string>(&*v.value)) return *text;
  const std::int64_t n = std::get<std::int64_t>(*v.value);
  return v.kind == OutputValue::Kind::kTime ? TimeText(n) : std::to_string(n);
}

std::string ValuesJson(const std::vector<OutputValue>& values) {
  Object o;
  for (const OutputValue& v : values) {
    if (!v.value) o.Raw(v.field->name, "null");
    else if (v.kind == OutputValue::Kind::kNumber) o.Raw(v.field->name, ValueText(v));
    else o.Text(v.field->name, ValueText(v));
  }
  return o.Done();
}

std::string ValuesCsv(const std::vector<OutputValue>& values) {
  std::string line;
  for (const OutputValue& v : values) {
    if (!line.empty()) line += ',';
    line += text::CsvField(ValueText(v));
  }
  return line + "\r\n";
}

std::string CsvHeader(std::span<const inventory::OutputField> fields) {
  std::string line;
  for (const inventory::OutputField& f : fields) {
    if (!line.empty()) line += ',';
    line += f.name;
  }
  return line + "\r\n";
}

// A history interval in the shape of `quillan history --json`.
std::string IntervalJson(const inventory::HistoryInterval& h) {
  Object o;
  o.Text("sensor", h.sensor).Text("what", std::string(h.what));
  if (h.value.empty()) o.Raw("value", "null");
  else o.Text("value", h.value);
  return o.Time("from", h.from).Time("to", h.to).Done();
}

}  // namespace

std::string DeviceJson(const Device& d, const std::vector<inventory::Ipv6AddressRow>& ipv6) {
  return ValuesJson(inventory::OutputValues(d, ipv6));
}

std::string EventJson(const Event& e) { return ValuesJson(inventory::OutputValues(e)); }

// The members of `quillan sensors --json` (inventory/rules/sensor_health.h), then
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
      for (const std::string& name : *names) {
        if (list.size() > 1) list += ',';
        list += JsonString(name);
      }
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
      .Raw("devices", JsonArray(h.rows, [&](const Device& d) {
             std::vector<inventory::Ipv6AddressRow> mine;
             for (const inventory::Ipv6AddressRow& a : h.ipv6)
               if (a.sensor == d.sensor) mine.push_back(a);
             return DeviceJson(d, mine);
           }))
      .Raw("history", JsonArray(h.intervals, IntervalJson))
      .Raw("events", JsonArray(h.events, EventJson))
      .Raw("ipv6", JsonArray(h.ipv6, [](const inventory::Ipv6AddressRow& a) {
             return Object().Text("address", a.address)
                 .Text("scope", std::string(inventory::Ipv6ScopeName(a.scope)))
                 .Text("sensor", a.sensor).Time("first_seen", a.firstSeen)
                 .Time("last_seen", a.lastSeen).Done();
           }))
      .Done();
}

const std::string& DeviceCsvHeader() {
  static const std::string header = CsvHeader(inventory::DeviceTable().output);
  return header;
}
const std::string& EventCsvHeader() {
  static const std::string header = CsvHeader(inventory::EventTable().output);
  return header;
}

std::string DeviceCsv(const Device& d, const std::vector<inventory::Ipv6AddressRow>& ipv6) {
  return ValuesCsv(inventory::OutputValues(d, ipv6));
}

std::string EventCsv(const Event& e) { return ValuesCsv(inventory::OutputValues(e)); }

}  // namespace quillan::serve
