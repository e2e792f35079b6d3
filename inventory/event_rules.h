// What a sighting of a device changes in the inventory, and which events it
// makes: the watcher's rules, free of capture, clock and store, so that they
// can be played with any times.
//
//   new         the MAC was never seen by this sensor
//   ip-changed  another IP than last time
//   moved       another adapter or VLAN than last time
//   back        seen again after more than the quiet time of silence
//
//   gone        the sensor listened on the device's adapter for the quiet
//               time without hearing it (found by Sweep, not by a frame)
//   ip-conflict another MAC claimed the device's IP within the quiet time
//   flapping    the first change that the flip-flop rule damps
//
// A device that only repeats itself makes no event, and its last-seen time
// is written at most once per touch interval. Flip-flop: a change back to a
// value the device had within the quiet time makes at most one event of that
// kind per device and quiet time; then one `flapping`, and the rows follow at
// the touch pace, counting the changes, until a quiet time passes without one.
//
// Silence counts only while the sensor listens: an adapter lost, or a watcher
// stopped, starts the count again when it listens once more.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "addresses.h"
#include "inventory_store.h"

namespace quillan::inventory {

struct RuleTimes {
  Millis quietAfter = 60 * 60 * 1000;
  Millis touchEvery = 60 * 1000;
};

// Addresses as the capture has them, numbers (MacKey's and Ipv4Value's
// form): their text is made only for the rows that leave the rules.
struct Sighting {
  std::uint64_t mac;    // of the maker's OUI
  std::uint32_t ip;
  const char* adapter;  // the adapter's name
  Millis time;
  std::uint16_t vlan = 0;  // the innermost VLAN of its frame; 0 for none
};

class EventRules {
 public:
  // Goes on from what the sensor left in the store.
  EventRules(std::string sensor, RuleTimes times, const SensorState& start);

  // Appends to `change` what the sighting changes (nothing, most of the time).
  void See(const Sighting& sighting, InventoryChange& change);

  // The sensor listens on `adapter` from `now`, or has stopped listening.
  void Listening(const std::string& adapter, Millis now);
  void Deaf(const std::string& adapter);

  // Appends what the passing of time changes by `now`: devices gone,
  // conflicts and flapping that ended. One pass over the devices; the
  // watcher calls it about once a second.
  void Sweep(Millis now, InventoryChange& change);

  std::size_t DeviceCount() const { return devices_.size(); }

 private:
  // One past value of an IP or an adapter, and the time the device left it.
  struct Past {
    std::uint32_t value = 0;
    Millis left = 0;
    bool known = false;
  };
  struct Device {
    std::uint32_t ip = 0;
    std::uint16_t adapter = 0;
    std::uint16_t vlan = 0;  // with the adapter, where the device is
    bool dirty = false;  // the row differs from what was last written
    Millis firstSeen = 0;
    Millis lastSeen = 0;
    Millis written = 0;  // the last-seen time last written
    Past pastIp;
    Past pastAdapter;
    Millis flipIpEvent = 0;     // the last ip-changed back to a past IP
    Millis flipAdapterEvent = 0;
    Millis lastChange = 0;       // of IP or adapter
    std::int64_t changes = 0;    // while flapping
    std::uint64_t conflictWith = 0;
    Millis conflictEvent = 0;    // the last ip-conflict event of the pair
    bool gone = false;
    bool flapping = false;
    bool inConflict = false;
    bool stale = false;  // the stored state is one a restart does not keep
  };
  // A MAC's last claim of an IP.
  struct Claim {
    std::uint64_t key;
    Millis time;
  };
  enum class Verdict { kSame, kEvent, kDamped };

  std::uint16_t AdapterIndex(const std::string& name);
  Verdict Change(std::uint32_t& current, std::uint32_t next, Past& past, Millis& flipEvent,
                 Millis now) const;
  DeviceRow Row(std::uint64_t key, const Device& d) const;
  void AddEvent(EventKind kind, std::uint64_t key, const Device& d, Millis time,
                std::string oldIp, std::string oldAdapter, InventoryChange& change);
  // Records the claim; true with `other` when another MAC claimed the IP
  // within the quiet time.
  bool ClaimIp(std::uint32_t ip, std::uint64_t key, Millis now, std::uint64_t& other);
  void DropClaim(std::uint32_t ip, std::uint64_t key);
  bool Claimed(std::uint32_t ip, std::uint64_t key, Millis now) const;
  void CheckConflict(std::uint64_t key, Device& d, Millis now, InventoryChange& change,
                     bool& event);

  std::string sensor_;
  RuleTimes times_;
  std::int64_t sequence_;
  std::vector<std::string> adapters_;
  std::vector<Millis> listeningSince_;  // by adapter; -1: not listening
  std::unordered_map<std::uint32_t, std::vector<Claim>> claims_;  // by IP
  std::unordered_map<std::uint64_t, Device> devices_;
};

}  // namespace quillan::inventory
