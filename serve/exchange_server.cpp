#include "exchange_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quillan::serve {
namespace {

using Clock = std::chrono::steady_clock;

int Millis(Clock::duration d) {
  return static_cast<int>(std::clamp<std::int64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(d).count(), 0, 60000));
}

bool Ready(int fd, short events, std::chrono::milliseconds wait) {
  pollfd p{fd, events, 0};
  int n;
  while ((n = poll(&p, 1, static_cast<int>(wait.count()))) < 0 && errno == EINTR) {
  }
  return n > 0;
}

void Close(int fd, SSL* ssl = nullptr) {
  if (ssl != nullptr) {
    SSL_shutdown(ssl);  // a close_notify if the socket takes it now; no wait for the answer
    SSL_free(ssl);
  }
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

// Reads or writes as far as the socket allows now: bytes moved, 0 at the
// end of the stream, -1 with `wait` set to what to poll for (0: failed).
ssize_t Move(int fd, SSL* ssl, char* data, std::size_t size, bool writing, short& wait) {
  wait = 0;
  if (ssl == nullptr) {
    ssize_t n;
    do {
      n = writing ? send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT)
                  : recv(fd, data, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) wait = writing ? POLLOUT : POLLIN;
    return n;
  }
  ERR_clear_error();
  const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  const int n = writing ? SSL_write(ssl, data, chunk) : SSL_read(ssl, data, chunk);
  if (n > 0) return n;
  switch (SSL_get_error(ssl, n)) {
    case SSL_ERROR_ZERO_RETURN: return 0;
    case SSL_ERROR_WANT_READ: wait = POLLIN; return -1;
    case SSL_ERROR_WANT_WRITE: wait = POLLOUT; return -1;
    default: return -1;
  }
}

// A refusal the gatherer sends itself: the exchange never reached a worker.
void Refuse(int fd, SSL* ssl, const char* status) {
  std::string reply = std::string("HTTP/1.1 ") + status +
                      "\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
                      "Connection: close\r\n\r\n";
  short wait;
  Move(fd, ssl, reply.data(), reply.size(), true, wait);
  Close(fd, ssl);
}

void Address(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if ((peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length)
            : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length)) != 0)
    return;
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// The socket, with what the gatherer already read of it served first.
class BufferedStream final : public httplib::Stream {
 public:
  BufferedStream(int fd, SSL* ssl, std::string buffered, std::chrono::milliseconds wait)
      : fd_(fd), ssl_(ssl), buffer_(std::move(buffered)), wait_(wait) {}

  bool is_readable() const override {
    return at_ < buffer_.size() || (ssl_ != nullptr && SSL_pending(ssl_) > 0) ||
           Ready(fd_, POLLIN, wait_);
  }
  bool is_writable() const override {
    if (!Ready(fd_, POLLOUT, wait_)) return false;
    // A peer that has gone shows as readable with nothing to read.
    char byte;
    return !Ready(fd_, POLLIN, std::chrono::milliseconds(0)) ||
           recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
  }
  ssize_t read(char* ptr, size_t size) override {
    if (at_ < buffer_.size()) {
      const std::size_t n = std::min(size, buffer_.size() - at_);
      std::copy_n(buffer_.data() + at_, n, ptr);
      at_ += n;
      return static_cast<ssize_t>(n);
    }
    return Wait(ptr, size, false);
  }
  ssize_t write(const char* ptr, size_t size) override {
    return Wait(const_cast<char*>(ptr), size, true);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    Address(fd_, true, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    Address(fd_, false, ip, port);
  }
  socket_t socket() const override { return fd_; }
  // What was read ahead and not taken: the start of the next request.
  std::string Leftover() const { return buffer_.substr(at_); }

 private:
  // Each wait for the socket is bounded, not the whole call: the request
  // has come already, this is its body or the answer.
  ssize_t Wait(char* data, std::size_t size, bool writing) {
    for (;;) {
      short wait;
      const ssize_t n = Move(fd_, ssl_, data, size, writing, wait);
      if (n >= 0 || wait == 0 || !Ready(fd_, wait, wait_)) return n;
    }
  }

  int fd_;
  SSL* ssl_;
  std::string buffer_;
  std::size_t at_ = 0;
  std::chrono::milliseconds wait_;
};

// The library hands each accepted connection to its task queue: this one
// passes it straight to the gatherer, on the accepting thread.
class HandOver final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

struct ExchangeServer::Gatherer {
  struct Connection {
    int fd;
    SSL* ssl;  // null: plain HTTP
    std::string buffer;
    std::size_t exchanges;
    bool started;      // the request (or the handshake) has begun: its time runs
    bool handshaking;  // TLS: not yet through the handshake
    short want;        // what the socket is polled for
    Clock::time_point deadline;
  };

  Gatherer(ExchangeServer& server, const ExchangeLimits& l)
      : owner(server), limits(l), wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        workers(l.workers), thread([this] { Run(); }) {}

  ~Gatherer() { Stop(); }

  void Stop() {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (stopping.exchange(true)) return;
    }
    Wake();
    thread.join();
    workers.shutdown();
    std::lock_guard<std::mutex> hold(lock);
    for (const Connection& c : incoming) Close(c.fd, c.ssl);
    incoming.clear();
    close(wake);
  }

  // A new connection (`ssl` for a TLS one still to shake hands), or one
  // given back after an exchange with what was read beyond it.
  void Add(int fd, SSL* ssl, bool handshaking, std::string buffered, std::size_t exchanges) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!stopping) {
        // A handshake is part of the first request's time.
        const bool started = handshaking || !buffered.empty();
        incoming.push_back({fd, ssl, std::move(buffered), exchanges, started, handshaking, POLLIN,
                            Clock::now() + (started ? limits.requestTime : limits.idleTime)});
        Wake();  // under the lock: Stop closes the wake only after it
        return;
      }
    }
    Close(fd, ssl);
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
  }

  static bool HeadDone(const std::string& buffer) {
    return buffer.find("\r\n\r\n") != std::string::npos;
  }
  // TLS may hold bytes it has read and decrypted that no poll will show.
  static bool Held(const Connection& c) { return c.ssl != nullptr && SSL_pending(c.ssl) > 0; }

  void Run() {
    std::vector<Connection> pending;
    std::vector<pollfd> polled;
    while (!stopping) {
      Clock::time_point next = Clock::now() + std::chrono::seconds(60);
      polled.assign(1, pollfd{wake, POLLIN, 0});
      for (const Connection& c : pending) {
        polled.push_back({c.fd, c.want, 0});
        next = std::min(next, Held(c) ? Clock::now() : c.deadline);
      }
      if (poll(polled.data(), polled.size(), Millis(next - Clock::now())) < 0 && errno != EINTR)
        break;
      if (stopping) break;
      std::vector<Connection> kept;
      const auto now = Clock::now();
      for (std::size_t i = 0; i < pending.size(); ++i) {
        Connection& c = pending[i];
        if (Step(c, polled[i + 1].revents != 0 || Held(c), now)) kept.push_back(std::move(c));
      }
      pending.swap(kept);
      std::uint64_t count;
      [[maybe_unused]] const ssize_t n = read(wake, &count, sizeof count);
      std::vector<Connection> added;
      {
        std::lock_guard<std::mutex> hold(lock);
        added.swap(incoming);
      }
      for (Connection& c : added) {
        if (pending.size() >= limits.maxConnections) Refuse(c.fd, nullptr, "503 Service Unavailable");
        else if (Step(c, true, now)) pending.push_back(std::move(c));
      }
    }
    for (const Connection& c : pending) Close(c.fd, c.ssl);
  }

  // Takes what the socket has; false once the connection left the gatherer
  // (handed to a worker, refused or closed).
  bool Step(Connection& c, bool ready, Clock::time_point now) {
    if (ready && c.handshaking) {
      ERR_clear_error();
      const int done = SSL_accept(c.ssl);
      if (done == 1) {
        c.handshaking = false;
        c.want = POLLIN;
      } else {
        const int why = SSL_get_error(c.ssl, done);
        if (why != SSL_ERROR_WANT_READ && why != SSL_ERROR_WANT_WRITE) {
          Close(c.fd, c.ssl);
          return false;
        }
        c.want = why == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
        ready = false;
      }
    }
    while (ready && !HeadDone(c.buffer)) {
      char chunk[4096];
      short wait;
      const ssize_t n = Move(c.fd, c.ssl, chunk, sizeof chunk, false, wait);
      if (n <= 0 && wait == 0) {  // the end, or a failure
        Close(c.fd, c.ssl);
        return false;
      }
      if (n < 0) {
        c.want = wait;
        break;
      }
      if (!c.started) {
        c.started = true;
        c.deadline = now + limits.requestTime;
      }
      c.buffer.append(chunk, static_cast<std::size_t>(n));
      if (c.buffer.size() > limits.maxHead) {
        Refuse(c.fd, c.ssl, "431 Request Header Fields Too Large");
        return false;
      }
    }
    if (HeadDone(c.buffer)) {
      Hand(std::move(c));
      return false;
    }
    if (now < c.deadline) return true;
    if (c.started && !c.handshaking) Refuse(c.fd, c.ssl, "408 Request Timeout");
    else Close(c.fd, c.ssl);  // idle, or a handshake that never ended: nothing to answer
    return false;
  }

  void Hand(Connection&& c) {
    workers.enqueue([this, fd = c.fd, ssl = c.ssl, buffer = std::move(c.buffer),
                     exchanges = c.exchanges]() mutable {
      const bool last = exchanges + 1 >= limits.exchangesPerConnection || stopping;
      if (owner.Exchange(fd, ssl, buffer, last) && !last)
        Add(fd, ssl, false, std::move(buffer), exchanges + 1);
      else
        Close(fd, ssl);
    });
  }

  ExchangeServer& owner;
  ExchangeLimits limits;
  std::atomic<bool> stopping{false};
  int wake;
  std::mutex lock;
  std::vector<Connection> incoming;
  httplib::ThreadPool workers;
  std::thread thread;
};

TlsContext LoadTlsContext(const std::string& certFile, const std::string& keyFile,
                          std::string& error) {
  TlsContext context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (context == nullptr ||
      SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
      SSL_CTX_use_certificate_chain_file(context.get(), certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context.get(), keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    error = "cannot load the certificate " + certFile + " and its key " + keyFile;
    return {nullptr, SSL_CTX_free};
  }
  // TLS 1.2 with forward secrecy and authenticated encryption only (no CBC,
  // which padding-oracle attacks have read); TLS 1.3's suites are all so.
  if (SSL_CTX_set_cipher_list(context.get(),
                              "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
                              "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
                              "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305") != 1) {
    error = "cannot set the TLS 1.2 cipher suites";
    return {nullptr, SSL_CTX_free};
  }
  SSL_CTX_set_options(context.get(), SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION |
                                         SSL_OP_CIPHER_SERVER_PREFERENCE);
  return context;
}

ExchangeServer::ExchangeServer(const ExchangeLimits& limits, TlsContext tls)
    : limits_(limits), tls_(std::move(tls)),
      gatherer_(std::make_unique<Gatherer>(*this, limits)) {
  new_task_queue = [] { return new HandOver; };
}

ExchangeServer::~ExchangeServer() { Shutdown(); }

void ExchangeServer::Shutdown() { gatherer_->Stop(); }

void ExchangeServer::WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

bool ExchangeServer::process_and_close_socket(socket_t sock) {
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
  // An answer goes out in more than one write (head, body, chunks): without
  // this the last one waits for the client's delayed ack, 40 ms each time.
  const int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  SSL* ssl = nullptr;
  if (tls_ != nullptr) {
    ssl = SSL_new(tls_.get());
    if (ssl == nullptr || SSL_set_fd(ssl, sock) != 1) {
      Close(sock, ssl);
      return false;
    }
  }
  gatherer_->Add(sock, ssl, ssl != nullptr, "", 0);
  return true;
}

// One exchange on a connection whose request head has come; `buffered`
// gives back what was read beyond it. False: the connection ends.
namespace {
// Set by a handler on the worker's own thread, during the exchange.
thread_local bool endConnection = false;
}  // namespace

void ExchangeServer::EndConnection() { endConnection = true; }

bool ExchangeServer::Exchange(socket_t sock, SSL* ssl, std::string& buffered, bool last) {
  BufferedStream stream(sock, ssl, std::move(buffered), limits_.readTime);
  bool closed = false;
  endConnection = false;
  const bool answered = process_request(stream, last, closed, nullptr);
  const bool ended = std::exchange(endConnection, false);
  buffered = stream.Leftover();
  return answered && !closed && !ended;
}

}  // namespace quillan::serve
