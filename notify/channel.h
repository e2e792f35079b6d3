// A place people are told: it makes its message for a roll-up of events
// once (stored with the delivery, so that every attempt sends the same
// bytes) and sends it. One object per channel worker thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "inventory_rows.h"
#include "notify_config.h"

namespace quillan::notify {

// How events are written where the front end writes them too, handed down
// by it: the line of `quillan events --json` (without its line end) and the
// time text of every output, and a JSON string literal as it escapes them.
struct EventWriting {
  std::function<std::string(const inventory::EventRow&)> json;
  std::function<std::string(inventory::Millis)> time;
  std::function<std::string(const std::string&)> jsonString;
};

// A sensor whose health changed, as its latest heartbeat tells it: the
// state words of `quillan sensors` (silent, no-carrier, adapter-lost,
// database-refused, database-away, stopped, listening).
struct SensorNotice {
  std::string sensor;
  std::string state, previous;
  inventory::Millis time = 0;  // the heartbeat's time
};

// What a channel is told in one message.
struct Rollup {
  std::vector<inventory::EventRow> events;
  std::vector<SensorNotice> notices;
  bool Empty() const { return events.empty() && notices.empty(); }
};

struct ChannelAnswer {
  bool delivered = false;
  std::string text;  // what the far end said, or why nothing was said
};

class Channel {
 public:
  virtual ~Channel() = default;
  virtual std::string Render(const Rollup& rollup) const = 0;
  // A message that says only that the channel works.
  virtual std::string RenderTest() const = 0;
  // `stop` cuts a send short when the notifier ends.
  virtual ChannelAnswer Send(const std::string& payload, const std::string& deliveryId,
                             const std::atomic<bool>& stop) = 0;
  // A channel that keeps state at the far end (Alertmanager's alerts) says
  // what is still so every RefreshMs: the message for `firing` (the alerts
  // as stored, by key); 0 and empty for others.
  virtual std::int64_t RefreshMs() const { return 0; }
  virtual std::string Refresh(const std::map<std::string, std::string>& firing) const {
    (void)firing;
    return "";
  }
};

class ChannelBook;

// The book of a channel whose far end keeps state, from what the tables
// kept for it (by key); null for channels without one.
std::unique_ptr<ChannelBook> MakeChannelBook(const ChannelConfig& config,
                                             std::map<std::string, std::string> kept,
                                             const EventWriting& writing);

// Null with `error` for a type this build cannot send to.
std::unique_ptr<Channel> MakeChannel(const ChannelConfig& config, const EventWriting& writing,
                                     std::string& error);

}  // namespace quillan::notify
