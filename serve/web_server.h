// The HTTP(S) server: routes to the pages, the API, the metrics, the
// assets and the live event stream, with the security headers and limits
// on every exchange. Built on cpp-httplib.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "fleet_view.h"
#include "host_names.h"
#include "listen_address.h"
#include "web_config.h"

namespace quillan::serve {

// Limits of one exchange.
struct WebLimits {
  std::size_t maxBody = 16 * 1024;  // requests are GETs: a body is refused past this
  std::size_t maxHeaders = 64;
  int requestSeconds = 10;      // a request's head, its first byte to its last
  int readTimeoutSeconds = 5;   // per read of a request
  int writeTimeoutSeconds = 5;
  int keepAliveSeconds = 5;
  std::size_t keepAliveRequests = 100;
  std::size_t threads = 16;     // exchanges at once, live streams included
  std::size_t maxStreams = 8;   // live streams at once, so that pages keep threads
  int refusedLoginDelayMs = 1000;
  // Failed logins from one address within the window, past which it is
  // answered 429 until the window frees.
  std::size_t failedLogins = 10;
  int failedLoginWindowSeconds = 600;
};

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
