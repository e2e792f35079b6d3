// The HTTP(S) server: routes to the pages, the API, the metrics, the
// assets and the live event stream, with the security headers, the
// access rules and the limits on every exchange. The network is served by
// one event loop (http_front.h); the inventory is asked on threads of
// their own (query_pool.h), the live streams by one more (live_streams.h).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fleet_view.h"
#include "host_names.h"
#include "listen_address.h"
#include "serve_limits.h"
#include "web_config.h"

namespace quillan::serve {

class WebServer {
 public:
  WebServer(FleetView& view, ListenAddress address, std::optional<WebConfig> config,
            HostNames hosts, WebLimits limits = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Loads the certificate and binds the address. False with `error`.
  bool Bind(std::string& error);
  // The port bound (the one asked for, or the one given for port 0).
  int Port() const { return port_; }
  // Serves until Stop(); call on a thread of its own.
  void Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace quillan::serve
