#include "fleet_metrics.h"

#include <cstdio>
#include <initializer_list>
#include <map>
#include <utility>

#include "sensor_health.h"
#include "web_text.h"

namespace quillan::serve {
namespace {

namespace inv = quillan::inventory;

using Labels = std::initializer_list<std::pair<const char*, std::string>>;

class Family {
 public:
  Family(std::string& out, const char* name, const char* type, const char* help)
      : out_(out), name_(name) {
    out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void Sample(Labels labels, double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", number);
    out_ += name_;
    const char* separator = "{";
    for (const auto& [name, value] : labels) {
      out_ += std::string(separator) + name + "=\"" + LabelValue(value) + "\"";
      separator = ",";
    }
    out_ += std::string(labels.size() > 0 ? "} " : " ") + text + "\n";
  }

 private:
  std::string& out_;
  std::string name_;
};

// A per-sensor figure from its heartbeat, for sensors that sent one.
struct SensorFigure {
  const char* name;
  const char* type;
  const char* help;
  double (*value)(const Heartbeat&);
};
const SensorFigure kSensorFigures[] = {
    {"quillan_sensor_heartbeat_timestamp_seconds", "gauge",
     "Time of the sensor's last heartbeat.",
     [](const Heartbeat& h) { return static_cast<double>(h.time) / 1000; }},
    {"quillan_sensor_frames_total", "counter", "Frames the sensor captured.",
     [](const Heartbeat& h) { return static_cast<double>(h.frames); }},
    {"quillan_sensor_drops_total", "counter", "Frames the sensor's capture dropped.",
     [](const Heartbeat& h) { return static_cast<double>(h.drops); }},
    {"quillan_sensor_lost_adapters", "gauge", "Adapters the sensor has lost.",
     [](const Heartbeat& h) { return static_cast<double>(h.lostAdapters); }},
    {"quillan_sensor_spool_backlog_rows", "gauge",
     "Rows in the sensor's spool not yet delivered to the database.",
     [](const Heartbeat& h) { return static_cast<double>(h.spoolBacklog); }},
};

void BuildInfo(std::string& out, bool storeUp) {
  Family info(out, "quillan_build_info", "gauge", "The version of quillan serving, always 1.");
  info.Sample({{"version", QUILLAN_VERSION}}, 1);
  Family up(out, "quillan_store_up", "gauge",
            "Whether the inventory answered this scrape (1) or not (0).");
  up.Sample({}, storeUp ? 1 : 0);
}

void Devices(std::string& out, const FleetCounts& counts) {
  Family f(out, "quillan_devices", "gauge", "Devices in the inventory by sensor, state and model.");
  for (const auto& [key, n] : counts.bySensorStateAndModel) {
    const auto& [sensor, state, model] = key;
    f.Sample({{"sensor", sensor}, {"state", state}, {"model", model}}, static_cast<double>(n));
  }
}

void Problems(std::string& out, const std::vector<Device>& problems) {
  Family f(out, "quillan_device_problem", "gauge",
           "1 for each device that is not online, with its state.");
  for (const Device& d : problems) {
    const std::string state = StateName(d.state);
    f.Sample({{"sensor", d.sensor}, {"mac", d.mac}, {"ip", d.ip}, {"model", d.model},
              {"state", state}},
             1);
  }
}

// Both ends of each conflict at a sensor: every device in conflict names
// each other device in conflict on the same IP at the same sensor.
void Conflicts(std::string& out, const std::vector<Device>& problems) {
  std::map<std::pair<std::string, std::string>, std::vector<const Device*>> byPlace;
  for (const Device& d : problems)
    if (d.state == DeviceState::kConflict) byPlace[{d.sensor, d.ip}].push_back(&d);
  Family f(out, "quillan_ip_conflict", "gauge",
           "1 while another MAC claims the device's IP at the sensor.");
  for (const auto& [place, devices] : byPlace)
    for (const Device* d : devices)
      for (const Device* other : devices)
        if (other != d)
          f.Sample({{"sensor", place.first}, {"ip", place.second}, {"mac", d->mac},
                    {"other_mac", other->mac}},
                   1);
}

void Events(std::string& out, const FleetCounts& counts) {
  Family f(out, "quillan_events_total", "counter", "Events stored, by kind and sensor.");
  for (const auto& [key, n] : counts.eventsByKindAndSensor)
    f.Sample({{"kind", key.first}, {"sensor", key.second}}, static_cast<double>(n));
}

// A stopped or silent watcher listens on nothing, whatever its last
// heartbeat listed.
void SensorHealth(std::string& out, const std::vector<Sensor>& sensors, Millis now) {
  {
    Family f(out, "quillan_sensor_state", "gauge",
             "1 for the sensor's current state, as quillan sensors names it.");
    for (const Sensor& s : sensors)
      if (s.heartbeat) {
        const std::string state = inv::SensorStatusName(inv::StatusOf(s.heartbeat->stored, now));
        f.Sample({{"sensor", s.name}, {"state", state}}, 1);
      }
  }
  Family f(out, "quillan_sensor_adapter_up", "gauge",
           "Whether the sensor listens on the adapter (1) or has lost it (0).");
  for (const Sensor& s : sensors) {
    if (!s.heartbeat) continue;
    const inv::SensorStatus status = inv::StatusOf(s.heartbeat->stored, now);
    const bool running = status != inv::SensorStatus::kStopped && status != inv::SensorStatus::kSilent;
    for (const std::string& adapter : inv::AdapterNames(s.heartbeat->stored.listening))
      f.Sample({{"sensor", s.name}, {"adapter", adapter}}, running ? 1 : 0);
    for (const std::string& adapter : inv::LostAdapters(s.heartbeat->stored))
      f.Sample({{"sensor", s.name}, {"adapter", adapter}}, 0);
    for (const std::string& adapter : inv::CarrierlessAdapters(s.heartbeat->stored))
      f.Sample({{"sensor", s.name}, {"adapter", adapter}}, 0);
  }
}

// A figure of each notifier channel.
struct NotifierFigure {
  const char* name;
  const char* help;
  double (*value)(const NotifierChannel&);
  bool afterADelivery = false;  // said only once the channel took one
};
const NotifierFigure kNotifierFigures[] = {
    {"quillan_notify_pending_deliveries", "Deliveries not yet made, retrying ones included.",
     [](const NotifierChannel& c) { return static_cast<double>(c.pending); }},
    {"quillan_notify_failed_deliveries", "Deliveries given up after their attempts.",
     [](const NotifierChannel& c) { return static_cast<double>(c.failed); }},
    {"quillan_notify_sent_deliveries", "Deliveries the channel took.",
     [](const NotifierChannel& c) { return static_cast<double>(c.sent); }},
    {"quillan_notify_last_delivery_timestamp_seconds", "Time of the channel's last delivery.",
     [](const NotifierChannel& c) { return static_cast<double>(c.lastSent) / 1000; }, true},
};

void Notifier(std::string& out, const NotifierFigures& notifier) {
  if (!notifier.Present()) return;
  for (const NotifierFigure& figure : kNotifierFigures) {
    Family f(out, figure.name, "gauge", figure.help);
    for (const NotifierChannel& c : notifier.channels)
      if (!figure.afterADelivery || c.lastSent > 0)
        f.Sample({{"channel", c.channel}}, figure.value(c));
  }
  Family f(out, "quillan_notify_backlog_events", "gauge",
           "Events stored that the notifier has not yet taken.");
  for (const auto& [sensor, events] : notifier.backlog)
    f.Sample({{"sensor", sensor}}, static_cast<double>(events));
}

}  // namespace

std::string MetricsText(const FleetFigures& figures) {
  std::string out;
  BuildInfo(out, figures.storeUp);
  if (!figures.storeUp) return out;
  if (figures.counts) {
    Devices(out, *figures.counts);
    Events(out, *figures.counts);
  }
  if (figures.problems) {
    Problems(out, *figures.problems);
    Conflicts(out, *figures.problems);
  }
  {
    Family f(out, "quillan_sensor_last_event_timestamp_seconds", "gauge",
             "Time of the sensor's last stored event.");
    for (const Sensor& s : figures.sensors)
      if (s.lastEvent > 0) f.Sample({{"sensor", s.name}}, static_cast<double>(s.lastEvent) / 1000);
  }
  SensorHealth(out, figures.sensors, figures.now);
  for (const SensorFigure& figure : kSensorFigures) {
    Family f(out, figure.name, figure.type, figure.help);
    for (const Sensor& s : figures.sensors)
      if (s.heartbeat) f.Sample({{"sensor", s.name}}, figure.value(*s.heartbeat));
  }
  Notifier(out, figures.notifier);
  return out;
}

}  // namespace quillan::serve
