// Stands between libpq and a test's PostgreSQL server on a Unix socket of
// its own and, when armed, withholds the server's reply to the next COMMIT:
// the transaction is stored, the client never learns it. The callback runs
// at that moment (a test stops the server there), then both sides are
// closed, as when a server dies right after a commit.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace quillan::test {

class CommitReplyCutter {
 public:
  CommitReplyCutter(const std::string& serverSocketDir, int port, std::function<void()> onCut);
  ~CommitReplyCutter();
  CommitReplyCutter(const CommitReplyCutter&) = delete;
  CommitReplyCutter& operator=(const CommitReplyCutter&) = delete;

  // A libpq host (directory) to use with the server's port.
  const std::string& SocketDir() const { return dir_; }
  void Arm() { armed_ = true; }
  // How many replies were withheld.
  int Cuts() const { return cuts_; }

 private:
  void Run();

  std::string serverSocket_;
  std::string dir_;
  std::string socket_;
  std::function<void()> onCut_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::atomic<bool> armed_{false};
  std::atomic<int> cuts_{0};
  std::thread thread_;
};

}  // namespace quillan::test
