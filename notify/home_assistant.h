// Home Assistant over MQTT: each device a device_tracker found by MQTT
// discovery (a retained config on homeassistant/device_tracker/quillan_MAC/
// config with its unique_id, the device's MAC as its connection, state,
// attributes and availability topics), its retained state home or
// not_home, its attributes (ip, model, sensor, last_seen). A device's
// messages are kept in the notifier's tables, so that they can be said
// again whenever Home Assistant says it is online.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "alert_book.h"

namespace quillan::notify {

// Where the notifier says it is there (its last will says offline).
inline constexpr char kAvailabilityTopic[] = "quillan/status";
// Where Home Assistant says it has (re)started.
inline constexpr char kHomeAssistantStatusTopic[] = "homeassistant/status";

// A message to publish retained: its topic, a tab, its text (topics and
// JSON texts hold no tab or line end); messages are lines.
struct RetainedMessage {
  std::string topic, text;
};
std::vector<RetainedMessage> ReadMessages(const std::string& lines);

class HomeAssistantBook : public ChannelBook {
 public:
  HomeAssistantBook(std::string channel, std::map<std::string, std::string> kept,
                    EventWriting writing)
      : channel_(std::move(channel)), kept_(std::move(kept)), writing_(std::move(writing)) {}
  std::string Render(const Rollup& rollup, Flush& flush) override;

 private:
  std::string channel_;
  std::map<std::string, std::string> kept_;  // by MAC: the device's messages
  EventWriting writing_;
};

}  // namespace quillan::notify
