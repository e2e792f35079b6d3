// The scan session's threading: the lock around the stop flag, the start
// signal and the worker thread. Declared here once for every platform; each
// platform folder implements it (session_threading.cpp) behind these classes.
//
// What every platform keeps:
// - The stop flag is written only under the session's lock. ReadStopFlag
//   returns the value of the last write that finished before the read began,
//   or of a later one. Whether the read takes the lock is the platform's own
//   affair: Windows reads inside the critical section, as the program always
//   has; Linux reads the atomic without it, since the worker reads the flag
//   after every frame.
// - SessionThread::WaitEnded returns once the procedure has returned (on
//   Windows answering messages sent to the waiting thread meanwhile), and
//   Close lets go of the thread, waiting first for one that still runs: no
//   SessionThread ever leaves a worker running behind it.
#pragma once

#include <atomic>

namespace quillan {

class SessionLock {
 public:
  SessionLock();
  ~SessionLock();
  SessionLock(const SessionLock&) = delete;
  SessionLock& operator=(const SessionLock&) = delete;
  void Enter();
  void Leave();

 private:
  struct Impl;
  Impl* impl_;
};

// The stop flag's value for the worker; see above.
bool ReadStopFlag(SessionLock& lock, const std::atomic<bool>& flag);

// The worker's "started" signal, taken once per Set.
class StartSignal {
 public:
  StartSignal();
  ~StartSignal();
  StartSignal(const StartSignal&) = delete;
  StartSignal& operator=(const StartSignal&) = delete;

  // False where the platform's named event could not be made (Windows; the
  // wait then polls the session's own flag).
  bool EventMade() const;
  void Reset();
  void Set();
  // Returns once Set was called since the last Reset.
  void Wait();

 private:
  struct Impl;
  Impl* impl_;
};

class SessionThread {
 public:
  SessionThread();
  ~SessionThread();  // Close
  SessionThread(const SessionThread&) = delete;
  SessionThread& operator=(const SessionThread&) = delete;

  // Closes any thread before, then starts procedure(parameter); false when no
  // thread could be made.
  bool Begin(void (*procedure)(void*), void* parameter);
  // A thread was begun and not yet closed, whether or not it still runs.
  bool Exists() const;
  bool Running() const;
  void WaitEnded();
  void Close();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace quillan
