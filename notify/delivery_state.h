// Where the notifier keeps what it has taken and what it owes, in tables of
// its own beside the inventory's (its own small schema version, not the
// inventory's): a cursor per sensor (the last event number taken), the
// deliveries with their ids, payloads and attempts, and the conflicts and
// flapping already said. What a flush takes and what it owes are one
// transaction, so that a kill at any moment neither loses an event nor sends
// one again under a new id.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "inventory_rows.h"
#include "state_db.h"

namespace quillan::notify {

inline constexpr int kDeliverySchemaVersion = 1;

struct Delivery {
  std::string id;       // the same on every attempt (Idempotency-Key)
  std::string channel;
  std::string payload;  // the channel's message, made once
  std::int64_t events = 0;
  std::int64_t attempts = 0;
  inventory::Millis created = 0;
  inventory::Millis nextAttempt = 0;  // wall clock: it outlives the process
};

// Something said once while it lasts: ("ip-conflict", sensor, IP) or
// ("flapping", sensor, MAC).
struct OpenMatter {
  std::string kind, sensor, subject;
  auto operator<=>(const OpenMatter&) const = default;
};

// An Alertmanager channel's alert fired (stored with its labels) or
// resolved (removed).
struct AlertChange {
  std::string channel, key, alert;
  bool firing = true;
};

// One flush: the cursors it moves, the deliveries it owes, what it opened
// and closed.
struct Flush {
  std::map<std::string, std::int64_t> cursors;
  std::vector<Delivery> deliveries;
  // In the order of the events: true opens the matter, false closes it.
  std::vector<std::pair<OpenMatter, bool>> matters;
  std::vector<AlertChange> alerts;  // in the order of the events
  std::map<std::string, std::string> sensorStates;  // sensor -> its health's word
  // The first start's flush: it marks the tables as begun, in the same
  // transaction as the cursors it starts from, so that a start cut short
  // before them is a first start again.
  bool firstStart = false;
};

struct DeliveryCounts {
  std::string channel;
  std::int64_t pending = 0, failed = 0, sent = 0;
  inventory::Millis lastSent = 0;  // 0: none yet
};

class DeliveryState {
 public:
  // Makes the tables when they are missing; `fresh` tells that no first
  // start has been recorded in them (Flush::firstStart).
  static std::unique_ptr<DeliveryState> Open(const std::string& location, bool& fresh,
                                             std::string& error);

  bool LoadCursors(std::map<std::string, std::int64_t>& out, std::string& error);
  bool LoadOpen(std::set<OpenMatter>& out, std::string& error);
  // Each sensor's health as last looked at.
  bool LoadSensorStates(std::map<std::string, std::string>& out, std::string& error);
  // The channel's firing alerts, by key, each as it was fired.
  bool FiringAlerts(const std::string& channel, std::map<std::string, std::string>& out,
                    std::string& error);
  bool Record(const Flush& flush, std::string& error);
  // The channel's oldest delivery not yet sent or failed.
  bool NextOwed(const std::string& channel, std::optional<Delivery>& out, std::string& error);
  bool MarkSent(const std::string& id, inventory::Millis now, std::string& error);
  bool MarkRetry(const std::string& id, std::int64_t attempts, inventory::Millis next,
                 const std::string& why, std::string& error);
  bool MarkFailed(const std::string& id, std::int64_t attempts, inventory::Millis now,
                  const std::string& why, std::string& error);
  // Per channel, by name.
  bool Counts(std::vector<DeliveryCounts>& out, std::string& error);
  // The tables as a notifier left them, made by none here: for a reader.
  static std::unique_ptr<DeliveryState> OpenExisting(const std::string& location,
                                                     std::string& error);

 private:
  explicit DeliveryState(std::unique_ptr<StateDb> db) : db_(std::move(db)) {}
  bool InTransaction(const std::vector<std::pair<std::string, std::vector<std::string>>>& steps,
                     std::string& error);
  std::unique_ptr<StateDb> db_;
};

// A new delivery id: 128 random bits as a UUID's text.
std::string NewDeliveryId();

}  // namespace quillan::notify
