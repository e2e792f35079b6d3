// /metrics from fixed answers: one series per device that is not online,
// both ends of a conflict, the sensors' states and adapters, label values
// escaped as the text format requires, and a store that does not answer.
#include "fleet_metrics.h"

#include <gtest/gtest.h>

#include <string>

namespace quillan::serve {
namespace {

bool Has(const std::string& text, const std::string& line) {
  return text.find("\n" + line + "\n") != std::string::npos;
}

Device Row(const std::string& sensor, const std::string& mac, const std::string& ip,
           DeviceState state) {
  Device d;
  d.sensor = sensor;
  d.mac = mac;
  d.ip = ip;
  d.model = "RG73";
  d.state = state;
  return d;
}

Sensor WithBeat(const std::string& name, Millis beat, bool running, const std::string& listening,
                const std::string& lost) {
  Sensor s;
  s.name = name;
  Heartbeat h;
  h.time = beat;
  h.spoolBacklog = 12;
  h.stored.sensor = name;
  h.stored.time = beat;
  h.stored.running = running;
  h.stored.listening = listening;
  h.stored.lost = lost;
  s.heartbeat = h;
  return s;
}

TEST(FleetMetrics, NamesEachProblemDeviceConflictAndSensor) {
  const Millis now = 1797500400000;
  const std::string hostile = "a\"b\\c\nd";
  auto counts = std::make_shared<FleetCounts>();
  counts->bySensorStateAndModel[{"north", "online", "RG73"}] = 5;
  counts->bySensorStateAndModel[{hostile, "gone", "VB700"}] = 1;
  counts->eventsByKindAndSensor[{"new", "north"}] = 9;
  auto problems = std::make_shared<std::vector<Device>>(std::vector<Device>{
      Row(hostile, "02:5C:B1:65:00:01", "10.0.0.9", DeviceState::kGone),
      Row("north", "02:5C:B1:20:05:00", "10.0.0.7", DeviceState::kConflict),
      Row("north", "02:5C:B1:44:02:00", "10.0.0.7", DeviceState::kConflict),
      // The same IP at another sensor is no conflict with those two.
      Row("south", "02:5C:B1:01:25:00", "10.0.0.7", DeviceState::kConflict),
      Row("north", "02:5C:B1:61:00:07", "10.0.0.8", DeviceState::kFlapping),
  });
  FleetFigures figures;
  figures.storeUp = true;
  figures.counts = counts;
  figures.problems = problems;
  figures.now = now;
  figures.sensors = {WithBeat("north", now - 1000, true, "eth0 eth1 ", "eth2 eth3:no-carrier "),
                     WithBeat("south", now - 1000, false, "eth0 ", ""),
                     WithBeat("west", now - 10 * 60 * 1000, true, "eth0 ", "")};
  figures.notifier = {{{"hook", 2, 1, 5, 1797500395000}, {"mail", 0, 0, 0, 0}},
                      {{"north", 3}, {"south", 0}}};
  const std::string text = "\n" + MetricsText(figures);

  const std::string expected[] = {
      "quillan_build_info{version=\"" QUILLAN_VERSION "\"} 1",
      "quillan_store_up 1",
      "quillan_devices{sensor=\"north\",state=\"online\",model=\"RG73\"} 5",
      "quillan_devices{sensor=\"a\\\"b\\\\c\\nd\",state=\"gone\",model=\"VB700\"} 1",
      "quillan_device_problem{sensor=\"a\\\"b\\\\c\\nd\",mac=\"02:5C:B1:65:00:01\",ip=\"10.0.0.9\","
      "model=\"RG73\",state=\"gone\"} 1",
      "quillan_device_problem{sensor=\"north\",mac=\"02:5C:B1:61:00:07\",ip=\"10.0.0.8\","
      "model=\"RG73\",state=\"flapping\"} 1",
      "quillan_ip_conflict{sensor=\"north\",ip=\"10.0.0.7\",mac=\"02:5C:B1:20:05:00\","
      "other_mac=\"02:5C:B1:44:02:00\"} 1",
      "quillan_ip_conflict{sensor=\"north\",ip=\"10.0.0.7\",mac=\"02:5C:B1:44:02:00\","
      "other_mac=\"02:5C:B1:20:05:00\"} 1",
      "quillan_events_total{kind=\"new\",sensor=\"north\"} 9",
      "quillan_sensor_state{sensor=\"north\",state=\"adapter-lost\"} 1",
      "quillan_sensor_state{sensor=\"south\",state=\"stopped\"} 1",
      "quillan_sensor_state{sensor=\"west\",state=\"silent\"} 1",
      "quillan_sensor_adapter_up{sensor=\"north\",adapter=\"eth0\"} 1",
      "quillan_sensor_adapter_up{sensor=\"north\",adapter=\"eth1\"} 1",
      "quillan_sensor_adapter_up{sensor=\"north\",adapter=\"eth2\"} 0",
      "quillan_sensor_adapter_up{sensor=\"north\",adapter=\"eth3\"} 0",
      "quillan_sensor_adapter_up{sensor=\"south\",adapter=\"eth0\"} 0",
      "quillan_sensor_adapter_up{sensor=\"west\",adapter=\"eth0\"} 0",
      "quillan_sensor_spool_backlog_rows{sensor=\"north\"} 12",
      "quillan_notify_pending_deliveries{channel=\"hook\"} 2",
      "quillan_notify_failed_deliveries{channel=\"hook\"} 1",
      "quillan_notify_sent_deliveries{channel=\"hook\"} 5",
      "quillan_notify_last_delivery_timestamp_seconds{channel=\"hook\"} 1797500395",
      "quillan_notify_pending_deliveries{channel=\"mail\"} 0",
      "quillan_notify_backlog_events{sensor=\"north\"} 3",
      "quillan_notify_backlog_events{sensor=\"south\"} 0",
  };
  for (const std::string& line : expected) EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
  // Nothing of south's conflict device with north's, no series per online
  // device, no label in a name.
  EXPECT_EQ(std::string::npos, text.find("other_mac=\"02:5C:B1:01:25:00\"")) << text;
  EXPECT_EQ(std::string::npos, text.find("_by_")) << text;
  EXPECT_EQ(std::string::npos, text.find("no-carrier\"")) << text;
  // A channel that took nothing yet has no time of a last delivery.
  EXPECT_EQ(std::string::npos, text.find("timestamp_seconds{channel=\"mail\"}")) << text;
  EXPECT_EQ(std::string::npos, text.find("state=\"online\"} 1\n")) << text;
}

TEST(FleetMetrics, AStoreThatDoesNotAnswerIsSaidAndNothingElse) {
  FleetFigures figures;
  figures.storeUp = false;
  EXPECT_EQ(
      "# HELP quillan_build_info The version of quillan serving, always 1.\n"
      "# TYPE quillan_build_info gauge\n"
      "quillan_build_info{version=\"" QUILLAN_VERSION "\"} 1\n"
      "# HELP quillan_store_up Whether the inventory answered this scrape (1) or not (0).\n"
      "# TYPE quillan_store_up gauge\n"
      "quillan_store_up 0\n",
      MetricsText(figures));
}

}  // namespace
}  // namespace quillan::serve
