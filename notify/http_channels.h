// The makers of the channels (channel_types.cpp lists every type).
#pragma once

#include "channel.h"

namespace quillan::notify {

// The caller owns the channel that a maker returns.
std::unique_ptr<Channel> MakeWebhookChannel(const ChannelConfig& c, const EventWriting& w);
std::unique_ptr<Channel> MakeNtfyChannel(const ChannelConfig& c, const EventWriting& w);
std::unique_ptr<Channel> MakeGotifyChannel(const ChannelConfig& c, const EventWriting& w);
std::unique_ptr<Channel> MakeAlertmanagerChannel(const ChannelConfig& c, const EventWriting& w);
std::unique_ptr<Channel> MakeEmailChannel(const ChannelConfig& c, const EventWriting& w);
// A broker that is down does not make this fail: connecting goes on in the background, and Send's
// answers tell of a missing connection.
std::unique_ptr<Channel> MakeMqttChannel(const ChannelConfig& c, const EventWriting& w);

}  // namespace quillan::notify
