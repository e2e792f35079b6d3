// `quillan notify`'s core: it follows the inventory's events per sensor by
// their numbers (a late event from a spool has an older time but a higher
// number), rolls up what comes together, records each channel's delivery
// and moves its cursors in one transaction, and leaves the sending to one
// worker per channel.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "alert_book.h"
#include "channel.h"
#include "channel_worker.h"
#include "delivery_state.h"
#include "event_routing.h"
#include "inventory_store.h"
#include "notifier_lock.h"
#include "notify_config.h"

namespace quillan::notify {

struct NotifierOptions {
  std::string db;
  NotifyConfig config;
  EventWriting writing;
  Say say;  // a line for standard error
};

class Notifier {
 public:
  // Null with `error` when the inventory, the notifier's tables or a channel
  // cannot be used. A first start takes the events that come from now on;
  // a sensor that appears later is followed from its first event.
  static std::unique_ptr<Notifier> Start(NotifierOptions options, std::string& error);
  ~Notifier();

  // Reads what is new and records a roll-up whose time has come. Faults of
  // the database are said once and tried again at the next call.
  void Poll();
  std::size_t Sensors() const { return cursors_.size(); }

 private:
  explicit Notifier(NotifierOptions options);
  bool ReadNew(std::string& error);
  bool TakeSensor(const std::string& sensor, std::string& error);
  // The sensors' heartbeats: a change of a known sensor's health is a
  // notice; a sensor first seen is only noted.
  bool LookAtHealth(bool quietly, std::string& error);
  void MakeFlush();
  void Fault(const std::string& what);

  NotifierOptions o_;
  std::unique_ptr<NotifierLock> lock_;
  std::unique_ptr<inventory::InventoryReader> reader_;
  std::unique_ptr<DeliveryState> state_;
  std::map<std::string, std::unique_ptr<Channel>> renderers_;
  std::map<std::string, std::unique_ptr<ChannelBook>> books_;  // channels with far-end state
  std::vector<std::unique_ptr<ChannelWorker>> workers_;
  std::map<std::string, std::int64_t> cursors_;   // read up to here
  std::unique_ptr<OpenMatters> open_;
  std::vector<inventory::EventRow> waiting_;      // read, not yet in a flush
  std::vector<SensorNotice> notices_;             // health changes, not yet in a flush
  std::map<std::string, std::string> health_;     // each sensor's health as last looked at
  std::map<std::string, std::string> healthTaken_;  // changed since the last flush
  std::int64_t windowStart_ = 0;                  // monotonic ms; 0: none open
  std::unique_ptr<Flush> flush_;                  // made, not yet recorded
  std::string lastFault_;
};

}  // namespace quillan::notify
