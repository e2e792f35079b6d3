// `quillan serve [--db PATH|CONNINFO] [--listen ADDRESS:PORT]
// [--web-host NAME]... [--web-config FILE]` (declared with the other commands in cli/): its
// options, and the rule that only the loopback
// is served without TLS and users.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleet_view.h"
#include "listen_address.h"
#include "web_config.h"
#include "web_server.h"

namespace quillan::serve {

struct ServeOptions {
  std::string db;
  std::string listen = kDefaultListen;
  std::string webConfig;  // empty: none
  std::vector<std::string> hostNames;  // --web-host
};

// The store opened as a reader, the web configuration read, the address
// checked and bound: ready to Run().
struct ServeSession {
  std::unique_ptr<FleetView> view;
  std::unique_ptr<WebServer> server;
  std::string url;  // what to open in a browser
};

// Null with `error` naming the cause: a store that cannot be read, a web
// configuration that is not valid, an address other than the loopback
// without TLS and a user, an address that cannot be bound.
std::unique_ptr<ServeSession> OpenServeSession(const ServeOptions& options, std::string& error);

}  // namespace quillan::serve
