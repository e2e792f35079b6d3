// A sensor's health as its latest heartbeat tells it: one word for its
// state, and the values every reader shows (`quillan sensors`, the web API),
// named once so that each shows them in one shape.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "inventory_rows.h"

namespace quillan::inventory {

// A running watcher that has not written a heartbeat for this long is silent:
// it writes one at least once a minute.
inline constexpr Millis kSilentAfterMs = 3 * 60 * 1000;

enum class SensorStatus {
  kStopped,          // its last heartbeat was that of its stop
  kSilent,           // running, but no heartbeat for kSilentAfterMs
  kDatabaseRefused,  // its database refuses it for good; the spool keeps what is seen
  kDatabaseAway,     // its database does not answer; the spool keeps what is seen
  kAdapterLost,      // an adapter it listened on is gone; it waits for it
  kNoCarrier,        // an adapter it listens on has no carrier (a pulled cable)
  kListening,        // none of these
};

struct SensorStatusWord {
  SensorStatus state;
  const char* word;
  const char* meaning;
};

// Every state with its word, in the order they are judged: the first that
// holds is the sensor's.
std::span<const SensorStatusWord> SensorStatusWords();
const char* SensorStatusName(SensorStatus state);
SensorStatus StatusOf(const HeartbeatRow& beat, Millis now);

// One value of a sensor's health as readers show it: snake_case name, and
// no value (null) when the heartbeat has none. Names (kNames: adapters) are
// always given, as a list that may be empty.
struct HealthValue {
  enum class Kind { kText, kNumber, kTime, kNames };
  const char* name;
  Kind kind;
  std::optional<std::variant<std::string, std::int64_t, std::vector<std::string>>> value;
};

std::vector<HealthValue> HealthValues(const HeartbeatRow& beat, Millis now);

// The adapters of a heartbeat's list ("eth0 eth1 "), one by one.
std::vector<std::string> AdapterNames(const std::string& list);
// The heartbeat's `lost` list told apart: the adapters lost, and those
// without carrier (written NAME:no-carrier), each by its name.
inline constexpr char kNoCarrierMark[] = ":no-carrier";
std::vector<std::string> LostAdapters(const HeartbeatRow& beat);
std::vector<std::string> CarrierlessAdapters(const HeartbeatRow& beat);

}  // namespace quillan::inventory
