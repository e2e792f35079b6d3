// Writes an inventory of DEVICES devices and EVENTS events (four sensors,
// a handful of models) through the store's writer, for the web view's
// benchmark.
//   make_fleet FILE DEVICES EVENTS [STOPPED-SENSOR]
// With STOPPED-SENSOR (one of north, south, east, west), that sensor's
// watcher is stopped (its devices are shown unwatched) and one device in 50
// is gone, so that the views by state have rare and absent states to find.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "inventory_store.h"

namespace inv = quillan::inventory;

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: make_fleet FILE DEVICES EVENTS [STOPPED-SENSOR]\n");
    return 2;
  }
  const long devices = std::atol(argv[2]);
  const long events = std::atol(argv[3]);
  const std::string stopped = argc == 5 ? argv[4] : "";
  std::string error;
  auto store = inv::OpenInventoryStore(argv[1], inv::StoreAccess::kWriter, error);
  if (store == nullptr) {
    std::fprintf(stderr, "make_fleet: %s\n", error.c_str());
    return 1;
  }
  static const char* const kModels[] = {"RG73", "VB85LT", "RG150-HQ", "JL3900|YF950", "RG170P"};
  static const char* const kSensors[] = {"north", "south", "east", "west"};
  const inv::Millis start = 1797292800000;  // 2026-12-15
  auto device = [&](long i) {
    char mac[24], ip[24];
    std::snprintf(mac, sizeof mac, "02:5C:B1:%02lX:%02lX:%02lX", (i >> 16) & 255, (i >> 8) & 255,
                  i & 255);
    std::snprintf(ip, sizeof ip, "10.%ld.%ld.%ld", (i >> 16) & 255, (i >> 8) & 255, i & 255);
    inv::DeviceRow row{kSensors[i % 4], mac, kModels[i % 5], ip, "eth0", start + i,
                       start + i + 3600000};
    if (!stopped.empty() && i % 50 == 7) row.state = inv::DeviceState::kGone;
    return row;
  };
  inv::InventoryChange change;
  if (!stopped.empty()) {
    inv::HeartbeatRow stop;
    stop.sensor = stopped;
    stop.time = stop.started = start;
    stop.running = false;
    change.heartbeats.push_back(stop);
  }
  std::int64_t sequence[4] = {0, 0, 0, 0};  // per sensor
  for (long i = 0; i < std::max(devices, events); ++i) {
    const inv::DeviceRow d = device(i % devices);
    if (i < devices) change.devices.push_back(d);
    if (i < events)
      change.events.push_back({++sequence[i % 4], kSensors[i % 4],
                               i < devices ? inv::EventKind::kNew : inv::EventKind::kBack,
                               start + i, d.mac, d.model, d.ip, "", d.adapter, "", "", 0});
    if (change.devices.size() + change.events.size() >= 20000) {
      if (!store->Commit(change, error)) {
        std::fprintf(stderr, "make_fleet: %s\n", error.c_str());
        return 1;
      }
      change = {};
    }
  }
  if (!change.Empty() && !store->Commit(change, error)) {
    std::fprintf(stderr, "make_fleet: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
