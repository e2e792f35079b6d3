/*
 * Turns a roll-up into one JSON array of alerts that start or end, sensor notices first, then
 * events. The map of firing alerts decides what counts as a change: a start is added only when its
 * key is absent, an end only when it is present. Each change goes to three places together, the
 * body, the flush and the map, so that the stored state matches what was rendered.
 */
#include "alert_book.h"

namespace quillan::notify {
namespace {

using inventory::EventKind;
using inventory::EventRow;

// What fires and what resolves, and what names the alert between them.
struct AlertRule {
  EventKind fires, resolves;
  const char* alertname;
  const char* summary;
  std::string EventRow::*subject;  // with the sensor: the alert's key
};
// A silent device is keyed by its MAC, so its return resolves the alert even under a new IP. A
// conflict is keyed by the IP, so further conflict events for that address on the same sensor fire
// nothing more.
const AlertRule kAlertRules[] = {
    {EventKind::kGone, EventKind::kBack, "QuillanDeviceGone", "a device is silent", &EventRow::mac},
    {EventKind::kIpConflict, EventKind::kIpConflictEnded, "QuillanIpConflict",
     "two devices claim one IP", &EventRow::ip},
};

}  // namespace

// Cuts the closing brace and puts the end time in its place: {"startsAt":"T1"} becomes
// {"startsAt":"T1","endsAt":"T2"}. Labels and start time stay exactly as they fired.
std::string Resolved(const std::string& alert, const std::string& endsAt) {
  // The stored alert is an object that ends with its startsAt member.
  return alert.substr(0, alert.size() - 1) + ",\"endsAt\":\"" + endsAt + "\"}";
}

std::string AlertBook::Render(const Rollup& rollup, Flush& flush) {
  std::string body;
  const auto add = [&](const std::string& alert) { body += (body.empty() ? "[" : ",") + alert; };
  for (const SensorNotice& n : rollup.notices) {
    // A sensor that does not listen (stopped is a person's choice) fires
    // one alert while it lasts, whatever its words on the way.
    const std::string key = "QuillanSensorUnhealthy " + n.sensor;
    const bool unhealthy = n.state != "listening" && n.state != "stopped";
    const auto found = firing_.find(key);
    if (unhealthy && found == firing_.end()) {
      std::string alert = "{\"labels\":{\"alertname\":\"QuillanSensorUnhealthy\",\"sensor\":" +
                          writing_.jsonString(n.sensor) + "},\"annotations\":{\"summary\":" +
                          writing_.jsonString("the sensor does not listen: " + n.state) +
                          "},\"startsAt\":\"" + writing_.time(n.time) + "\"}";
      add(alert);
      // The flush takes its copy before the next line moves the text into the map; the other order
      // would store an empty alert.
      flush.alerts.push_back({channel_, key, alert, true});
      firing_[key] = std::move(alert);
    } else if (!unhealthy && found != firing_.end()) {
      add(Resolved(found->second, writing_.time(n.time)));
      // An empty text with false records the end of the alert under this key.
      flush.alerts.push_back({channel_, key, "", false});
      firing_.erase(found);
    }
  }
  for (const EventRow& e : rollup.events) {
    for (const AlertRule& r : kAlertRules) {
      const std::string key = std::string(r.alertname) + " " + e.sensor + " " + e.*r.subject;
      if (e.kind == r.fires && firing_.count(key) == 0) {
        const auto label = [&](const char* name, const std::string& value) {
          return std::string(",") + writing_.jsonString(name) + ":" + writing_.jsonString(value);
        };
        std::string alert = "{\"labels\":{\"alertname\":" + writing_.jsonString(r.alertname) +
                            label("sensor", e.sensor) + label("mac", e.mac) + label("ip", e.ip) +
                            label("model", e.model) + "},\"annotations\":{\"summary\":" +
                            writing_.jsonString(r.summary) + "},\"startsAt\":\"" +
                            writing_.time(e.time) + "\"}";
        add(alert);
        flush.alerts.push_back({channel_, key, alert, true});
        firing_[key] = std::move(alert);
      } else if (e.kind == r.resolves) {
        const auto found = firing_.find(key);
        // A resolving event whose alert is not firing adds nothing to the message.
        if (found == firing_.end()) continue;
        add(Resolved(found->second, writing_.time(e.time)));
        flush.alerts.push_back({channel_, key, "", false});
        firing_.erase(found);
      }
    }
  }
  // The opening bracket comes with the first alert, so no change gives an empty string, not an
  // empty array.
  return body.empty() ? body : body + "]";
}

}  // namespace quillan::notify
