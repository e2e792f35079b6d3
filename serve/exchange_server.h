// An HTTP server on cpp-httplib in which a worker thread only ever holds a
// connection whose request has fully arrived. One thread gathers the heads
// of requests on every connection at once and ends those that do not arrive
// whole in time, so a client that sends its request a byte at a time (or
// an idle kept-alive connection) holds no worker; a worker answers one
// exchange and gives the connection back for its next request. With a TLS
// context the handshake is gathered the same way.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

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

// A server's TLS context from a certificate (chain) file and its key; null
// with `error` when they cannot be loaded or do not match.
using TlsContext = std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)>;
TlsContext LoadTlsContext(const std::string& certFile, const std::string& keyFile,
                          std::string& error);

class ExchangeServer : public httplib::Server {
 public:
  // `tls` null: plain HTTP.
  ExchangeServer(const ExchangeLimits& limits, TlsContext tls);
  ~ExchangeServer() override;
  // After a bind: a queue of connections not yet accepted as long as the
  // system allows (the library's is a handful), for bursts of clients.
  void WidenBacklog();
  // Ends the gathering and the workers once the listening has stopped.
  void Shutdown();
  // Called by a handler: the connection ends after this exchange's answer,
  // whatever the request asked, and nothing more is read from it (a body
  // that was refused is never taken for the next request).
  static void EndConnection();

 private:
  struct Gatherer;
  friend struct Gatherer;
  bool process_and_close_socket(socket_t sock) override;
  bool Exchange(socket_t sock, SSL* ssl, std::string& buffered, bool last);

  ExchangeLimits limits_;
  TlsContext tls_;
  std::unique_ptr<Gatherer> gatherer_;
};

}  // namespace quillan::serve
