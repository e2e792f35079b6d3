// The scan session's threading on Linux: a mutex around the stop flag, a
// start signal that resets itself when taken, and a joinable worker thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillan {

class SessionLock {
 public:
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

// The worker asks for the stop flag after every frame, where a lock would cost
// more than the read: the flag is an atomic written under the lock and read
// without it.
inline bool ReadStopFlag(SessionLock& lock, const std::atomic<bool>& flag) {
  (void)lock;
  return flag.load(std::memory_order_acquire);
}

class StartSignal {
 public:
  bool EventMade() const { return true; }
  void Reset();
  void Set();
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
};

class SessionThread {
 public:
  SessionThread() = default;
  ~SessionThread() { Close(); }
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

  bool Begin(void (*procedure)(void*), void* parameter);
  bool Exists() const { return thread_.joinable(); }
  bool Running() const;
  void WaitEnded();
  void Close() { WaitEnded(); }

 private:
  std::thread thread_;
  mutable std::mutex mutex_;
  bool ended_ = true;
};

}  // namespace quillan
