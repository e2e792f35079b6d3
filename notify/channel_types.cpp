// Which channel type is made by what: one table.
#include <cstring>

#include "http_channels.h"

namespace quillan::notify {
namespace {

struct Maker {
  const char* type;
  std::unique_ptr<Channel> (*make)(const ChannelConfig&, const EventWriting&);
};

const Maker kMakers[] = {
    {"webhook", MakeWebhookChannel},
    {"ntfy", MakeNtfyChannel},
    {"gotify", MakeGotifyChannel},
    {"alertmanager", MakeAlertmanagerChannel},
    {"email", MakeEmailChannel},
};

}  // namespace

std::unique_ptr<Channel> MakeChannel(const ChannelConfig& config, const EventWriting& writing,
                                     std::string& error) {
  for (const Maker& m : kMakers)
    if (config.type == m.type) return m.make(config, writing);
  error = "channel " + config.name + ": this quillan cannot send to a " + config.type +
          " channel yet";
  return nullptr;
}

}  // namespace quillan::notify
