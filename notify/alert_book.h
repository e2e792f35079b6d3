// Alertmanager's side of the events: a device gone fires an alert (labels
// alertname, sensor, mac, ip, model) that its `back` resolves; an IP
// conflict fires one that its end resolves. The firing alerts are kept per
// channel in the notifier's tables with the labels they fired with, so that
// the resolution names the same alert after any restart, and so that the
// channel's worker can say them again while they last (Alertmanager takes
// an alert not said again within its resolve timeout as ended).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "channel.h"
#include "delivery_state.h"

namespace quillan::notify {

// A channel whose far end keeps state (alerts, retained messages): its
// message for a roll-up depends on what it was told before, kept in the
// notifier's tables (Flush::alerts) and given back at the start.
class ChannelBook {
 public:
  virtual ~ChannelBook() = default;
  // The channel's message for `events` (empty when none of them changes
  // anything there), with the changes of its state written into `flush`.
  virtual std::string Render(const Rollup& rollup, Flush& flush) = 0;
};

class AlertBook : public ChannelBook {
 public:
  AlertBook(std::string channel, std::map<std::string, std::string> firing, EventWriting writing)
      : channel_(std::move(channel)), firing_(std::move(firing)), writing_(std::move(writing)) {}

  // The body of POST /api/v2/alerts.
  std::string Render(const Rollup& rollup, Flush& flush) override;

 private:
  std::string channel_;
  std::map<std::string, std::string> firing_;  // key -> the alert as fired
  EventWriting writing_;
};

// A stored firing alert, resolved at `endsAt` (RFC 3339).
std::string Resolved(const std::string& alert, const std::string& endsAt);

}  // namespace quillan::notify
