#include "exchange_server.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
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

void Close(int fd) {
  shutdown(fd, SHUT_RDWR);
  close(fd);
}

// A refusal the gatherer sends itself: the exchange never reached a worker.
void Refuse(int fd, const char* status) {
  const std::string reply = std::string("HTTP/1.1 ") + status +
                            "\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
                            "Connection: close\r\n\r\n";
  send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  Close(fd);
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
  BufferedStream(int fd, std::string buffered, std::chrono::milliseconds wait)
      : fd_(fd), buffer_(std::move(buffered)), wait_(wait) {}

  bool is_readable() const override { return at_ < buffer_.size() || Ready(fd_, POLLIN, wait_); }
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
    if (!Ready(fd_, POLLIN, wait_)) return -1;
    ssize_t n;
    while ((n = recv(fd_, ptr, size, MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    return n;
  }
  ssize_t write(const char* ptr, size_t size) override {
    if (!Ready(fd_, POLLOUT, wait_)) return -1;
    ssize_t n;
    while ((n = send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 && errno == EINTR) {
    }
    return n;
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
  int fd_;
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
    std::string buffer;
    std::size_t exchanges;
    bool started;  // a byte of the request has come: the request's time runs
    Clock::time_point deadline;
  };

  Gatherer(ExchangeServer& server, const ExchangeLimits& l)
      : owner(server), limits(l), wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
        workers(l.workers), thread([this] { Run(); }) {}

  ~Gatherer() { Stop(); }

  void Stop() {
    if (stopping.exchange(true)) return;
    Wake();
    thread.join();
    workers.shutdown();
    std::lock_guard<std::mutex> hold(lock);
    for (const Connection& c : incoming) Close(c.fd);
    incoming.clear();
    close(wake);
  }

  void Add(int fd, std::string buffered, std::size_t exchanges) {
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!stopping) {
        const bool started = !buffered.empty();
        incoming.push_back({fd, std::move(buffered), exchanges, started,
                            Clock::now() + (started ? limits.requestTime : limits.idleTime)});
        fd = -1;
      }
    }
    if (fd >= 0) Close(fd);
    Wake();
  }

  void Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(wake, &one, sizeof one);
  }

  static bool HeadDone(const std::string& buffer) {
    return buffer.find("\r\n\r\n") != std::string::npos;
  }

  void Run() {
    std::vector<Connection> pending;
    std::vector<pollfd> polled;
    while (!stopping) {
      Clock::time_point next = Clock::now() + std::chrono::seconds(60);
      polled.assign(1, pollfd{wake, POLLIN, 0});
      for (const Connection& c : pending) {
        polled.push_back({c.fd, POLLIN, 0});
        next = std::min(next, c.deadline);
      }
      if (poll(polled.data(), polled.size(), Millis(next - Clock::now())) < 0 && errno != EINTR)
        break;
      if (stopping) break;
      std::vector<Connection> kept;
      const auto now = Clock::now();
      for (std::size_t i = 0; i < pending.size(); ++i)
        if (Step(pending[i], polled[i + 1].revents, now)) kept.push_back(std::move(pending[i]));
      pending.swap(kept);
      std::uint64_t count;
      [[maybe_unused]] const ssize_t n = read(wake, &count, sizeof count);
      std::vector<Connection> added;
      {
        std::lock_guard<std::mutex> hold(lock);
        added.swap(incoming);
      }
      for (Connection& c : added) {
        if (pending.size() >= limits.maxConnections) {
          Refuse(c.fd, "503 Service Unavailable");
        } else if (c.started && HeadDone(c.buffer)) {
          Hand(std::move(c));
        } else {
          pending.push_back(std::move(c));
        }
      }
    }
    for (const Connection& c : pending) Close(c.fd);
  }

  // Reads what came; false once the connection left the gatherer (handed
  // to a worker, refused or closed).
  bool Step(Connection& c, short events, Clock::time_point now) {
    if (events != 0) {
      char chunk[4096];
      const ssize_t n = recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        Close(c.fd);
        return false;
      }
      if (n > 0) {
        if (!c.started) {
          c.started = true;
          c.deadline = now + limits.requestTime;
        }
        c.buffer.append(chunk, static_cast<std::size_t>(n));
        if (HeadDone(c.buffer)) {
          Hand(std::move(c));
          return false;
        }
        if (c.buffer.size() > limits.maxHead) {
          Refuse(c.fd, "431 Request Header Fields Too Large");
          return false;
        }
      }
    }
    if (now < c.deadline) return true;
    if (c.started) Refuse(c.fd, "408 Request Timeout");
    else Close(c.fd);  // an idle connection: nothing was asked
    return false;
  }

  void Hand(Connection&& c) {
    workers.enqueue([this, fd = c.fd, buffer = std::move(c.buffer), exchanges = c.exchanges]() mutable {
      const bool last = exchanges + 1 >= limits.exchangesPerConnection || stopping;
      if (owner.Exchange(fd, buffer, last) && !last) Add(fd, std::move(buffer), exchanges + 1);
      else Close(fd);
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

ExchangeServer::ExchangeServer(const ExchangeLimits& limits)
    : limits_(limits), gatherer_(std::make_unique<Gatherer>(*this, limits)) {
  new_task_queue = [] { return new HandOver; };
}

ExchangeServer::~ExchangeServer() { Shutdown(); }

void ExchangeServer::Shutdown() { gatherer_->Stop(); }

void ExchangeServer::WidenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

bool ExchangeServer::process_and_close_socket(socket_t sock) {
  gatherer_->Add(sock, "", 0);
  return true;
}

// One exchange on a connection whose request head has come; `buffered`
// gives back what was read beyond it. False: the connection ends.
bool ExchangeServer::Exchange(socket_t sock, std::string& buffered, bool last) {
  BufferedStream stream(sock, std::move(buffered), limits_.readTime);
  bool closed = false;
  const bool answered = process_request(stream, last, closed, nullptr);
  buffered = stream.Leftover();
  return answered && !closed;
}

}  // namespace quillan::serve
