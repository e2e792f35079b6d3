// Which channel type is made by what: one table.
#include <cstring>

#include "alert_book.h"
#include "home_assistant.h"
#include "http_channels.h"

namespace quillan::notify {
namespace {

struct Maker {
  const char* type;
  std::unique_ptr<Channel> (*make)(const ChannelConfig&, const EventWriting&);
};

// MakeChannel looks a configured type up here by exact, case-sensitive match. A new type needs a
// row here, and also a branch in MakeChannelBook if its messages depend on what the far end was
// told before.
const Maker kMakers[] = {
    {"webhook", MakeWebhookChannel},
    {"ntfy", MakeNtfyChannel},
    {"gotify", MakeGotifyChannel},
    {"alertmanager", MakeAlertmanagerChannel},
    {"email", MakeEmailChannel},
    {"mqtt", MakeMqttChannel},
};

}  // namespace

std::unique_ptr<ChannelBook> MakeChannelBook(const ChannelConfig& config,
                                             std::map<std::string, std::string> kept,
                                             const EventWriting& writing) {
  if (config.type == "alertmanager")
    return std::make_unique<AlertBook>(config.name, std::move(kept), writing);
  // An mqtt channel gets a book only with homeAssistant set; otherwise it falls through to null
  // like the stateless types.
  if (config.type == "mqtt" && config.homeAssistant)
    return std::make_unique<HomeAssistantBook>(config.name, std::move(kept), writing);
  return nullptr;
}

std::unique_ptr<Channel> MakeChannel(const ChannelConfig& config, const EventWriting& writing,
                                     std::string& error) {
  for (const Maker& m : kMakers)
    if (config.type == m.type) return m.make(config, writing);
  // Reached only when no row matched; error is left untouched when a maker was found.
  error = "channel " + config.name + ": this quillan cannot send to a " + config.type +
          " channel yet";
  return nullptr;
}

}  // namespace quillan::notify
