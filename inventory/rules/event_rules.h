// What a sighting of a device changes in the inventory, and which events it
// makes: the watcher's rules, free of capture, clock and store, so that they
// can be played with any times.
//
//   new                 the MAC was never seen by this sensor
//   ip-changed          another IP than last time
//   moved               another adapter or VLAN than last time
//   back                heard again after `gone`
//
//   gone                the sensor listened on the device's adapter for the
//                       quiet time without hearing it (found by Sweep, not
//                       by a frame)
//   ip-conflict         the MAC joins a conflict over its IP in its
//                       broadcast domain (the same adapter and VLAN): at the
//                       conflict's start, the second MAC to claim the IP
//                       within the quiet time (naming the first); later, each
//                       other MAC that claims it while the conflict lasts
//                       (naming the first too); each MAC once per conflict
//                       The same for an IPv6 address that a second MAC
//                       claims in neighbour discovery; the event's ip
//                       then holds the IPv6 address.
//   ip-conflict-ended   at most one MAC has claimed the IP within the quiet
//                       time: said once, by the MAC that kept it, naming the
//                       last one that fell silent or left
//   flapping            the first change that the flip-flop rule damps
//   flapping-ended      a quiet time passed without a change
//
// IPv6 addresses (from neighbour discovery) are kept per device, each with
// its first and last seen, and never change its `ip`: a device gaining new
// temporary addresses makes no `ip-changed`. A device heard over IPv6 alone
// has no IPv4 (`ip` empty) until an IPv4 frame names one, which is no
// change either.
//
// A device that only repeats itself makes no event, and its last-seen time
// is written at most once per touch interval. Flip-flop: a change back to a
// value the device had within the quiet time makes at most one event of that
// kind per device and quiet time; then one `flapping`, and the rows follow at
// the touch pace, counting the changes, until a quiet time passes without one.
//
// Two clocks: every judgement of time (silence, the quiet time, the touch
// pace) is made on a clock that only goes forward (the watcher's monotonic
// clock), and rows and events are stamped with the wall clock, whatever it
// does meanwhile. Sightings are taken in the order they arrive.
//
// Silence counts only while the sensor listens: an adapter lost, a watcher
// stopped or suspended, starts the count again when it listens once more.
// A conflict or flapping stored by an earlier watcher goes on from the start
// of this one, so that its end is said too.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "addresses.h"
#include "neighbour_discovery.h"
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
  std::uint32_t ip;     // none in a neighbour discovery frame (claim below)
  const char* adapter;  // the adapter's name
  Millis time;          // the wall clock: what rows and events say
  Millis clock;         // the monotonic clock: what time is judged by
  std::uint16_t vlan = 0;  // the innermost VLAN of its frame; 0 for none
  // The IPv6 address claimed in a neighbour discovery frame, if any.
  NeighbourClaim claim = NeighbourClaim::kNone;
  Ipv6Bytes ipv6{};
};

class EventRules {
 public:
  // Goes on from what the sensor left in the store, at `clock`.
  EventRules(std::string sensor, RuleTimes times, const SensorState& start, Millis clock = 0);

  // Appends to `change` what the sighting changes (nothing, most of the time).
  void See(const Sighting& sighting, InventoryChange& change);

  // The sensor listens on `adapter` from `clock`, or has stopped listening.
  void Listening(const std::string& adapter, Millis clock);
  void Deaf(const std::string& adapter);
  // The watcher did not run until `clock` (suspended): every adapter that
  // listens starts its count of silence again.
  void Resumed(Millis clock);

  // Appends what the passing of time changes by `clock` (stamped `time`):
  // devices gone, conflicts and flapping that ended. One pass over the
  // devices and the conflicts; the watcher calls it about once a second.
  void Sweep(Millis clock, Millis time, InventoryChange& change);

  std::size_t DeviceCount() const { return devices_.size(); }
  // Places (adapter, VLAN, IPv6 address) whose claims are kept.
  std::size_t Ipv6PlaceCount() const { return ipv6Claims_.size(); }

 private:
  // One past value of an IP or an adapter, and when the device left it.
  struct Past {
    Millis left = 0;
    std::uint32_t value = 0;
    bool known = false;
  };
  // One IPv6 address of a device.
  struct Address {
    Ipv6Bytes bytes{};
    Millis firstSeen = 0;  // wall clock
    Millis lastSeen = 0;
    Millis written = 0;    // monotonic: when its row was last written
    Millis heard = 0;      // monotonic
  };
  struct Device {
    std::uint32_t ip = 0;
    bool ipKnown = true;  // false: heard over IPv6 alone so far
    std::uint16_t adapter = 0;
    std::uint16_t vlan = 0;  // with the adapter, where the device is
    bool dirty = false;  // the row differs from what was last written
    bool gone = false;
    bool flapping = false;
    bool inConflict = false;  // a member of its IP's conflict
    bool claims = false;      // its IP's claims hold this device
    std::uint32_t claimSlot = 0;
    std::uint32_t joined = 0;  // the last conflict it joined (0: none)
    Millis firstSeen = 0;  // wall clock
    Millis lastSeen = 0;   // wall clock
    Millis heard = 0;      // the last sighting, monotonic; kNever before one
    Millis written = 0;    // when the row or last-seen time was last written
    Past pastIp;
    Past pastAdapter;
    Millis flipIpEvent = 0;  // the last ip-changed back to a past IP
    Millis flipAdapterEvent = 0;
    Millis lastChange = 0;  // of IP or adapter
    std::int64_t changes = 0;  // while flapping
    std::vector<Address> ipv6;
    std::uint32_t ipv6Conflicts = 0;  // the IPv6 conflicts it is a member of
  };
  // A MAC's last claim of an IP; key 0 (no MAC of the maker's): none.
  struct Claim {
    std::uint64_t key = 0;
    Millis time = 0;
  };
  // Who claimed one IP. `latest` and `other` (the latest claim of another
  // MAC than latest's) answer "did another MAC claim it within the quiet
  // time" at once; the whole list is walked only when a MAC leaves.
  struct IpClaims {
    std::vector<Claim> claims;  // each MAC's latest
    Claim latest;
    Claim other;
  };
  // One conflict over an IP, from its start to its end.
  struct Conflict {
    std::uint32_t id = 0;
    std::uint64_t first = 0;             // the MAC that claimed the IP first
    std::vector<std::uint64_t> members;  // each MAC that joined it, once
    std::uint64_t lastLeft = 0;          // the last member that took another IP
  };
  // Who claimed one IPv6 address on one adapter and VLAN, as IpClaims
  // (latest and other), and the conflict over it while one lasts.
  struct Ipv6Claims {
    Claim latest;
    Claim other;
    std::uint64_t first = 0;             // the conflict's first MAC; 0: none
    std::vector<std::uint64_t> members;  // each MAC that joined it, once
  };
  using Ipv6Place = std::pair<std::uint32_t, Ipv6Bytes>;  // adapter << 16 | vlan, address
  enum class Verdict { kSame, kEvent, kDamped };

  std::uint16_t AdapterIndex(const std::string& name);
  Verdict Change(std::uint32_t& current, std::uint32_t next, Past& past, Millis& flipEvent,
                 Millis now) const;
  DeviceRow Row(std::uint64_t key, const Device& d) const;
  EventRow& AddEvent(EventKind kind, std::uint64_t key, const Device& d, Millis time,
                     InventoryChange& change);
  // Where an IP is claimed: the adapter, the VLAN and the IP as one key.
  // One IP in two VLANs, or on two adapters, is two broadcast domains'
  // business, and no conflict.
  static std::uint64_t ClaimPlace(std::uint16_t adapter, std::uint16_t vlan, std::uint32_t ip) {
    return std::uint64_t{adapter} << 48 | std::uint64_t{vlan} << 32 | ip;
  }
  static std::uint64_t ClaimPlace(const Device& d) { return ClaimPlace(d.adapter, d.vlan, d.ip); }
  static std::uint32_t PlaceIp(std::uint64_t place) { return static_cast<std::uint32_t>(place); }

  IpClaims& ClaimIp(std::uint64_t key, Device& d, Millis now);
  void DropClaim(std::uint64_t key, Device& d, std::uint64_t place);
  Conflict& Begin(std::uint64_t place, std::uint64_t first);
  void Join(std::uint64_t key, Device& d, Conflict& conflict, Millis time,
            InventoryChange& change);
  // Records the device's claim of its IP; makes the events of a conflict it
  // starts or joins. True when its row changed.
  bool CheckConflict(std::uint64_t key, Device& d, Millis now, Millis time,
                     InventoryChange& change);
  void EndConflicts(Millis now, Millis time, InventoryChange& change);
  Ipv6AddressRow AddressRow(std::uint64_t key, const Address& a) const;
  // Keeps the sighting's IPv6 address; true when the device's row changed
  // (it joined a conflict over the address).
  bool SeeIpv6(std::uint64_t key, Device& d, const Sighting& s, InventoryChange& change);
  bool CheckIpv6Conflict(std::uint64_t key, Device& d, const Ipv6Bytes& address, Millis now,
                         Millis time, InventoryChange& change);
  void EndIpv6Conflicts(Millis now, Millis time, InventoryChange& change);
  // Forgets a few places claimed by no one within the quiet time, from where
  // the last call left off: temporary addresses come and go, and the
  // rules' memory stays bounded by what was heard lately.
  void ForgetIpv6Claims(Millis now);

  std::string sensor_;
  RuleTimes times_;
  std::int64_t sequence_;
  std::vector<std::string> adapters_;
  std::vector<Millis> listeningSince_;  // by adapter; -1: not listening
  std::unordered_map<std::uint64_t, IpClaims> claims_;     // by ClaimPlace
  std::unordered_map<std::uint64_t, Conflict> conflicts_;  // by ClaimPlace
  std::uint32_t conflictsBegun_ = 0;
  std::map<Ipv6Place, Ipv6Claims> ipv6Claims_;
  std::set<Ipv6Place> ipv6Conflicts_;  // the places with a conflict going on
  Ipv6Place forgetFrom_{};             // where ForgetIpv6Claims goes on
  std::unordered_map<std::uint64_t, Device> devices_;
};

}  // namespace quillan::inventory
