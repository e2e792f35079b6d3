// An HTTP server on cpp-httplib in which a worker thread only ever holds a
// connection whose request has fully arrived. One thread gathers the heads
// of requests on every connection at once and ends those that do not arrive
// whole in time, so a client that sends its request a byte at a time (or
// an idle kept-alive connection) holds no worker; a worker answers one
// exchange and gives the connection back for its next request.
#pragma once

#include <httplib.h>

#include <chrono>
#include <memory>

namespace quillan::serve {

struct ExchangeLimits {
  std::chrono::milliseconds requestTime{10000};  // first byte to the end of the head
  std::chrono::milliseconds idleTime{5000};      // between requests of one connection
  std::chrono::milliseconds readTime{5000};      // per read of a body, per write
  std::size_t maxHead = 64 * 1024;
  std::size_t maxConnections = 1000;
  std::size_t exchangesPerConnection = 100;
  std::size_t workers = 16;
};

class ExchangeServer : public httplib::Server {
 public:
  explicit ExchangeServer(const ExchangeLimits& limits);
  ~ExchangeServer() override;
  // After a bind: a queue of connections not yet accepted as long as the
  // system allows (the library's is a handful), for bursts of clients.
  void WidenBacklog();
  // Ends the gathering and the workers once the listening has stopped.
  void Shutdown();

 private:
  struct Gatherer;
  friend struct Gatherer;
  bool process_and_close_socket(socket_t sock) override;
  bool Exchange(socket_t sock, std::string& buffered, bool last);

  ExchangeLimits limits_;
  std::unique_ptr<Gatherer> gatherer_;
};

}  // namespace quillan::serve
