/*
 * Provides the lock, start signal and worker thread of a scan session, built on the standard
 * library. The starter calls Reset before Begin, then Wait until the worker calls Set. Each class
 * keeps its state behind impl_, and the worker thread writes to that state as it ends, so it must
 * be joined before the state is deleted.
 */
#include "session_threading.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace quillan {

struct SessionLock::Impl {
  std::mutex mutex;
};

SessionLock::SessionLock() : impl_(new Impl) {}
SessionLock::~SessionLock() { delete impl_; }
void SessionLock::Enter() { impl_->mutex.lock(); }
void SessionLock::Leave() { impl_->mutex.unlock(); }

// The worker asks for the stop flag after every frame, where a lock would cost
// more than the read: the acquire load sees every write made under the lock
// before it.
bool ReadStopFlag(SessionLock& lock, const std::atomic<bool>& flag) {
  (void)lock;
  return flag.load(std::memory_order_acquire);
}

struct StartSignal::Impl {
  std::mutex mutex;
  std::condition_variable changed;
  bool started = false;
};

StartSignal::StartSignal() : impl_(new Impl) {}
StartSignal::~StartSignal() { delete impl_; }
bool StartSignal::EventMade() const { return true; }

void StartSignal::Reset() {
  std::lock_guard<std::mutex> hold(impl_->mutex);
  impl_->started = false;
}

void StartSignal::Set() {
  {
    std::lock_guard<std::mutex> hold(impl_->mutex);
    impl_->started = true;
  }
  impl_->changed.notify_all();
}

// Leaves started set, so later waits return at once until Reset. The predicate also covers a Set
// that came before the wait, and spurious wake-ups.
void StartSignal::Wait() {
  std::unique_lock<std::mutex> hold(impl_->mutex);
  impl_->changed.wait(hold, [this] { return impl_->started; });
}

struct SessionThread::Impl {
  std::thread thread;
  bool begun = false;  // until Close, also once joined
  mutable std::mutex mutex;
  bool ended = true;
};

SessionThread::SessionThread() : impl_(new Impl) {}

SessionThread::~SessionThread() {
  // Joins first, because the worker's last step locks and writes through impl_.
  Close();
  delete impl_;
}

bool SessionThread::Begin(void (*procedure)(void*), void* parameter) {
  Close();
  {
    std::lock_guard<std::mutex> hold(impl_->mutex);
    // Cleared before the thread exists; afterwards, a quick procedure's own true could be
    // overwritten and Running would never turn false.
    impl_->ended = false;
  }
  try {
    impl_->thread = std::thread([impl = impl_, procedure, parameter] {
      procedure(parameter);
      std::lock_guard<std::mutex> hold(impl->mutex);
      impl->ended = true;
    });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> hold(impl_->mutex);
    // No thread will set this, so it is put back for Running to report false.
    impl_->ended = true;
    return false;
  }
  impl_->begun = true;
  return true;
}

bool SessionThread::Exists() const { return impl_->begun; }

bool SessionThread::Running() const {
  std::lock_guard<std::mutex> hold(impl_->mutex);
  return !impl_->ended;
}

void SessionThread::WaitEnded() {
  // After a join nothing is joinable, so a repeated call returns at once, while Exists stays true
  // until Close.
  if (impl_->thread.joinable()) impl_->thread.join();
}

void SessionThread::Close() {
  WaitEnded();
  impl_->begun = false;
}

}  // namespace quillan
