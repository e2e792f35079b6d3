// The scan session's threading on Windows: the critical section around the
// stop flag, the named auto-reset start event, and a worker thread whose end
// is waited for while the waiting thread answers messages sent to its windows
// (a report in flight must get its answer, or the worker would wait for it).
#pragma once

#include <windows.h>

#include <atomic>

namespace quillan {

class SessionLock {
 public:
  SessionLock() { InitializeCriticalSection(&section_); }
  ~SessionLock() { DeleteCriticalSection(&section_); }
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

// The program reads the stop flag inside its critical section, as it writes it.
inline bool ReadStopFlag(SessionLock& lock, const std::atomic<bool>& flag) {
  lock.Enter();
  const bool value = flag.load(std::memory_order_relaxed);
  lock.Leave();
  return value;
}

// The worker's "started" signal. The event has a name, so every running copy
// of the program opens the same object and may set it for another; the
// session's own flag is what counts, and the event only wakes the waiter.
class StartSignal {
 public:
  StartSignal();
  ~StartSignal();
  StartSignal(const StartSignal&) = delete;
  StartSignal& operator=(const StartSignal&) = delete;

  // False when the event could not be made (the waits then poll the flag).
  bool EventMade() const { return event_ != nullptr; }
  void Reset() { started_.store(false, std::memory_order_relaxed); }
  void Set();
  // Returns once Set was called for this session; answers sent messages
  // meanwhile.
  void Wait();

 private:
  HANDLE event_;
  std::atomic<bool> started_{false};
};

class SessionThread {
 public:
  SessionThread() = default;
  ~SessionThread() { Close(); }
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

  // Starts procedure(parameter) at normal priority with the default stack;
  // false when no thread could be made.
  bool Begin(void (*procedure)(void*), void* parameter);
  bool Exists() const { return handle_ != nullptr; }
  bool Running() const;
  // Waits for the thread's end, answering messages sent to this thread.
  void WaitEnded();
  void Close();

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace quillan
