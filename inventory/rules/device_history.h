// A device's past as intervals, from its stored events: the IPs and the
// adapters it had (each until the next, the current one open), and when it
// was present (from new or back to the gone event, open while not gone),
// each per sensor; and its IPv6 addresses, each from its first to its last
// seen. Every reader shows these (`history`, the web API and the device
// page). Damped flip-flop changes made no event, so a flapping device's
// intervals show its first changes and the flapping, not every flip.
#pragma once

#include <string>
#include <vector>

#include "inventory_rows.h"

namespace quillan::inventory {

struct HistoryInterval {
  std::string sensor;
  // "ip", "adapter", "online"; "ipv6-link-local" and "ipv6-global" for an
  // IPv6 address, from its first to its last seen.
  const char* what;
  std::string value; // the IP or adapter; empty for "online"
  Millis from = 0;
  Millis to = 0;  // 0: still so (open)
};

class DeviceHistory {
 public:
  // Takes one event of the device, in the order they happened.
  void Add(const EventRow& event);
  // Takes one of the device's IPv6 addresses.
  void Add(const Ipv6AddressRow& address);
  // The intervals, per sensor in the order they began.
  std::vector<HistoryInterval> Intervals() const;

 private:
  struct Sensor {
    std::string name;
    std::size_t ip = kNone, adapter = kNone, online = kNone;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  Sensor& SensorOf(const std::string& name);
  void Close(std::size_t& open, Millis to);
  void Start(std::size_t& open, const std::string& sensor, const char* what,
             const std::string& value, Millis from);

  std::vector<Sensor> sensors_;
  std::vector<HistoryInterval> intervals_;
};

}  // namespace quillan::inventory
