// The network side of the web server, on one event loop (Boost.Asio, HTTP
// heads read by Boost.Beast's parser, TLS by OpenSSL): a connection, a slow
// client or an open stream costs memory, never a thread. It reads a
// request's head within its time, refuses what is past the limits itself,
// and hands each head to the application, whose answer may come from any
// thread and later: a page from the query threads, a refusal after its
// delay, an export a piece at a time, a stream as events arrive.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tls_context.h"
#include "web_exchange.h"

namespace quillan::serve {

using HeaderField = std::pair<std::string, std::string>;

struct HttpHead {
  std::string method;
  std::string target;
  std::vector<HeaderField> fields;  // as they came, in order
  std::string client;               // the peer's address
  std::size_t Count(std::string_view name) const;
  std::string Field(std::string_view name) const;  // the first; empty: none
};

struct HttpAnswer {
  WebResponse page;
  std::vector<HeaderField> headers;  // beside the server's own
  // The connection ends with this answer and nothing more is read from it,
  // so that what the request carried is never taken for the next request.
  bool close = false;
};

// The open end of a stream, fed from any thread.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Queues text for the client. False once the client has gone, or was
  // dropped for leaving more than its bound untaken.
  virtual bool Push(std::string text) = 0;
  // False once the client has gone.
  virtual bool Open() const = 0;
};

// One request's answer, given once from any thread.
class HttpExchange {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~HttpExchange() = default;
  // Sent no sooner than `notBefore`.
  virtual void Answer(HttpAnswer answer, Clock::time_point notBefore = {}) = 0;
  // An answer that stays open: its head now, then what the sink is given.
  virtual std::shared_ptr<StreamSink> OpenStream(std::string contentType,
                                                 std::vector<HeaderField> headers) = 0;
};

struct HttpLimits {
  std::chrono::milliseconds requestTime{10000};  // a TLS handshake; a head's first byte to its last
  std::chrono::milliseconds idleTime{5000};      // waiting for a request's first byte
  std::chrono::milliseconds writeIdleTime{10000};  // a client that takes nothing is dropped
  std::size_t maxHead = 8 * 1024;  // a request line longer than this is 414, a head 431
  std::size_t maxConnections = 16384;  // past it, or past the process's files, refused
  std::size_t connectionsPerClient = 64;
  std::size_t exchangesPerConnection = 100;
  std::size_t streamBuffer = 1 << 20;  // a stream's text not yet taken by its client
  // The system's buffer of what a connection sends: without a bound it
  // grows to megabytes for a client that reads slowly, and an export would
  // run that far ahead of its reader, page after page of the store.
  int sendBuffer = 256 * 1024;
};

class HttpFront {
 public:
  using Handler = std::function<void(HttpHead, std::shared_ptr<HttpExchange>)>;
  // Runs a job away from the network thread: an export's next piece.
  using Offload = std::function<void(std::function<void()>)>;

  // `tls` null: plain HTTP. `serverFields` go on every answer. `handler` is
  // called on the network thread and must not block.
  HttpFront(HttpLimits limits, TlsContext tls, std::vector<HeaderField> serverFields,
            Handler handler, Offload offload);
  ~HttpFront();
  HttpFront(const HttpFront&) = delete;
  HttpFront& operator=(const HttpFront&) = delete;

  // Port 0: one the system gives. False with `error`.
  bool Bind(const std::string& host, int port, std::string& error);
  int Port() const;
  // Serves until Stop(), which any thread may call.
  void Run();
  void Stop();

  struct Impl;  // the loop and its connections' books (http_front.cpp)

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillan::serve
