// What `quillan notify` is told in its YAML file: the channels, the rules
// that pick events for them, and how deliveries are paced. Secrets come from
// a file or the environment (`secret_file:`, `token_env:`...), never from the
// file itself, and no message repeats them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "inventory_rows.h"

namespace quillan::notify {

struct ChannelConfig {
  std::string name;
  std::string type;  // webhook, ntfy, gotify, email, alertmanager, mqtt
  std::string url;
  // Read from `secret_file`/`secret_env` and the like; empty: none given.
  std::string secret;    // webhook: the HMAC key of X-Quillan-Signature
  std::string token;     // ntfy, gotify: the access token
  std::string username;  // email, mqtt
  std::string password;  // email, mqtt
  std::string from;                 // email
  std::vector<std::string> to;      // email
  // email over smtp://: STARTTLS is required unless this is false (a relay
  // on the host's own loopback); smtps:// is TLS from the start.
  bool startTls = true;
  // PEM certificates that the server's must chain to, instead of the
  // system's authorities (a site's own CA); empty: the system's.
  std::string caFile;
  std::string priority;             // ntfy, gotify: the priority of a message
  bool homeAssistant = false;       // mqtt
  std::int64_t resendMs = 60'000;   // alertmanager: firing alerts said again
};

struct RuleConfig {
  // `events`: device events by kind, and sensors' health changes as
  // "sensor-" and the state word (sensor-silent...). Without the key, every
  // device event and no health change.
  bool eventsGiven = false;
  std::set<inventory::EventKind> events;
  std::set<std::string> sensorStates;         // "silent", "no-carrier"...
  std::set<std::string> sensors;              // empty: every sensor
  std::set<std::string> models;               // empty: every model
  std::set<inventory::DeviceState> states;    // empty: every state
  std::vector<std::string> channels;
};

struct DeliveryPace {
  std::int64_t rollupMs = 3'000;       // events that come within it: one message
  int attempts = 10;                   // then the delivery is marked failed
  std::int64_t firstRetryMs = 2'000;   // doubled after each failure
  std::int64_t longestRetryMs = 600'000;
};

struct NotifyConfig {
  std::map<std::string, ChannelConfig> channels;
  std::vector<RuleConfig> rules;
  DeliveryPace pace;
};

// Reads and checks the file. False with `error` ("FILE:LINE: KEY: why") for
// anything it cannot take: YAML faults, unknown keys or types, rules naming
// unknown channels or events, a secret written in the file, a secret file or
// variable that cannot be read.
bool LoadNotifyConfig(const std::string& path, NotifyConfig& out, std::string& error);

// The state a device is left in by an event of `kind` (what rules' `states`
// match): gone, conflict, flapping, else online.
inventory::DeviceState StateAfter(inventory::EventKind kind);

}  // namespace quillan::notify
