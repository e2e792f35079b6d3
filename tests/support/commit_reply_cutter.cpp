/*
 * Relays PostgreSQL connections between a socket in a private directory and the server's real
 * socket, and can drop one on the reply to a COMMIT. A single background thread polls the
 * listener, a stop pipe and both ends of each connection. Client bytes pass through unread, while
 * server bytes are split into protocol messages so that the COMMIT reply can be recognised before
 * it is passed on. The constructor starts the thread once its descriptors are ready, and the
 * destructor stops it before closing them.
 */
#include "commit_reply_cutter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <stdexcept>
#include <vector>

namespace quillan::test {
namespace {

// Returns a listening socket or a connected one, or -1 on failure with nothing left open.
int UnixSocket(const std::string& path, bool listen) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  const auto* a = reinterpret_cast<const sockaddr*>(&address);
  const int rc = listen ? bind(fd, a, sizeof(address)) : connect(fd, a, sizeof(address));
  if (fd < 0 || rc != 0 || (listen && ::listen(fd, 16) != 0)) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into a false
// result instead of a SIGPIPE that would end the test process.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

struct Pair {
  int client;
  int server;
  std::string fromServer;  // bytes not yet passed on: an incomplete message
};

}  // namespace

CommitReplyCutter::CommitReplyCutter(const std::string& serverSocketDir, int port,
                                     std::function<void()> onCut)
    : onCut_(std::move(onCut)) {
  // libpq looks in the host directory for a socket named after the port, such as .s.PGSQL.5432.
  // Using the same name here means a client changes only its host.
  const std::string name = "/.s.PGSQL." + std::to_string(port);
  serverSocket_ = serverSocketDir + name;
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char templ[] = "/tmp/quillan-cut-XXXXXX";
  if (mkdtemp(templ) == nullptr) throw std::runtime_error("cutter: mkdtemp");
  dir_ = templ;
  socket_ = dir_ + name;
  listenFd_ = UnixSocket(socket_, true);
  if (listenFd_ < 0 || pipe2(stopPipe_, O_CLOEXEC) != 0)
    throw std::runtime_error("cutter: cannot listen at " + socket_);
  thread_ = std::thread([this] { Run(); });
}

CommitReplyCutter::~CommitReplyCutter() {
  // The byte wakes the thread from a poll that has no timeout. The descriptors are closed only
  // after the join, as the thread uses them until then.
  if (write(stopPipe_[1], "x", 1) != 1) std::abort();
  thread_.join();
  close(stopPipe_[0]);
  close(stopPipe_[1]);
  close(listenFd_);
  // rmdir needs an empty directory, so the socket file goes first.
  unlink(socket_.c_str());
  rmdir(dir_.c_str());
}

void CommitReplyCutter::Run() {
  std::list<Pair> pairs;
  for (;;) {
    // Slot 0 is the stop pipe, slot 1 the listener, and each pair then takes two slots in list
    // order.
    std::vector<pollfd> fds{{stopPipe_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
    for (const Pair& p : pairs) {
      fds.push_back({p.client, POLLIN, 0});
      fds.push_back({p.server, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    if (fds[1].revents & POLLIN) {
      const int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
      const int server = client >= 0 ? UnixSocket(serverSocket_, false) : -1;
      if (server >= 0) {
        pairs.push_back({client, server, {}});
      } else if (client >= 0) {
        close(client);  // the server is down: so is the way to it
      }
      continue;  // the pair list changed under the poll set
    }
    // Moves on by two even when a pair is erased, because fds still has the layout from before the
    // erasure.
    std::size_t at = 2;
    for (auto p = pairs.begin(); p != pairs.end(); at += 2) {
      char buffer[65536];
      bool open = true;
      if (fds[at].revents != 0) {
        const ssize_t n = recv(p->client, buffer, sizeof(buffer), 0);
        open = n > 0 && SendAll(p->server, buffer, static_cast<std::size_t>(n));
      }
      if (open && fds[at + 1].revents != 0) {
        const ssize_t n = recv(p->server, buffer, sizeof(buffer), 0);
        open = n > 0;
        if (open) p->fromServer.append(buffer, static_cast<std::size_t>(n));
        // Whole messages only: a type byte, then a length that counts itself.
        while (open && p->fromServer.size() >= 5) {
          const auto* b = reinterpret_cast<const unsigned char*>(p->fromServer.data());
          // The big-endian length in bytes 1 to 4 leaves out the type byte, hence the 1 added. The
          // reply to COMMIT is 'C', a length of 11 and "COMMIT" with its zero byte: 12 bytes in
          // all.
          const std::size_t length = (std::size_t{b[1]} << 24 | std::size_t{b[2]} << 16 |
                                      std::size_t{b[3]} << 8 | b[4]) + 1;
          if (p->fromServer.size() < length) break;
          // 'C' marks a completed command, whose tag starts at offset 5. Messages ahead of it in
          // the buffer have already been forwarded.
          if (armed_ && b[0] == 'C' && p->fromServer.compare(5, 6, "COMMIT") == 0) {
            // Disarmed and counted before the callback, which therefore sees the new count. It
            // runs on this thread, so nothing is relayed until it returns, and only then are both
            // sides closed.
            armed_ = false;
            ++cuts_;
            onCut_();
            open = false;
            break;
          }
          open = SendAll(p->client, p->fromServer.data(), length);
          p->fromServer.erase(0, length);
        }
      }
      if (open) {
        ++p;
      } else {
        close(p->client);
        close(p->server);
        p = pairs.erase(p);
      }
    }
  }
  for (const Pair& p : pairs) {
    close(p.client);
    close(p.server);
  }
}

}  // namespace quillan::test
