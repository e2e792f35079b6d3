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
#include "web_config.h"

namespace quillan::serve {

struct WebLimits {
  std::size_t maxBody = 16 * 1024;  // requests are GETs: a body is refused, 413 past this
  std::size_t maxHeaders = 64;
  int requestSeconds = 10;      // a request's head, its first byte to its last; a TLS handshake
  int keepAliveSeconds = 5;     // a connection's wait for its next request
  int writeIdleSeconds = 10;    // a client that takes nothing for this long is dropped
  std::size_t keepAliveRequests = 100;
  std::size_t connectionsPerClient = 64;
  std::size_t queryThreads = 4;  // the inventory's askers
  // A request that waited this long for one of them is answered 503.
  int queryDeadlineMs = 5000;
  std::size_t maxStreams = 4096;  // live streams at once
  std::size_t streamBufferBytes = 1 << 20;  // a stream's client past it is dropped
  int refusedLoginDelayMs = 1000;
  // Password checks waiting or under way, per address (past it, a 429
  // counted as a failed login) and in all (past it, 503).
  std::size_t loginChecksPerClient = 8;
  std::size_t loginChecksInAll = 16;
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
