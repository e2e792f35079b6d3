#include "fleet_metrics.h"

#include <cstdio>

#include "web_text.h"

namespace quillan::serve {
namespace {

class Family {
 public:
  Family(std::string& out, const char* name, const char* type, const char* help)
      : out_(out), name_(name) {
    out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  void Sample(const char* label, const std::string& value, double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", number);
    out_ += name_;
    out_ += std::string("{") + label + "=\"" + LabelValue(value) + "\"} " + text + "\n";
  }
  void Sample(const std::string& labels, double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", number);
    out_ += name_ + "{" + labels + "} " + text + "\n";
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
    {"quillan_sensor_spool_backlog", "gauge", "Rows in the sensor's spool not yet delivered.",
     [](const Heartbeat& h) { return static_cast<double>(h.spoolBacklog); }},
};

}  // namespace

std::string MetricsText(const FleetCounts& counts, const std::vector<Sensor>& sensors) {
  std::string out;
  {
    Family f(out, "quillan_devices", "gauge", "Devices in the inventory by state.");
    for (DeviceState s : kAllStates) {
      const auto found = counts.byState.find(s);
      f.Sample("state", StateName(s), found == counts.byState.end() ? 0.0 : static_cast<double>(found->second));
    }
  }
  {
    Family f(out, "quillan_devices_by_model", "gauge", "Devices in the inventory by model.");
    for (const auto& [model, n] : counts.byModel) f.Sample("model", model, static_cast<double>(n));
  }
  {
    Family f(out, "quillan_devices_by_sensor", "gauge", "Devices in the inventory by sensor.");
    for (const auto& [sensor, n] : counts.bySensor) f.Sample("sensor", sensor, static_cast<double>(n));
  }
  {
    Family f(out, "quillan_events_total", "counter", "Events stored, by kind and sensor.");
    for (const auto& [key, n] : counts.eventsByKindAndSensor)
      f.Sample("kind=\"" + LabelValue(key.first) + "\",sensor=\"" + LabelValue(key.second) + "\"",
               static_cast<double>(n));
  }
  {
    Family f(out, "quillan_sensor_last_event_timestamp_seconds", "gauge",
             "Time of the sensor's last stored event.");
    for (const Sensor& s : sensors)
      if (s.lastEvent > 0) f.Sample("sensor", s.name, static_cast<double>(s.lastEvent) / 1000);
  }
  for (const SensorFigure& figure : kSensorFigures) {
    Family f(out, figure.name, figure.type, figure.help);
    for (const Sensor& s : sensors)
      if (s.heartbeat) f.Sample("sensor", s.name, figure.value(*s.heartbeat));
  }
  return out;
}

}  // namespace quillan::serve
