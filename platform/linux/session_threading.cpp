#include "session_threading.h"

#include <system_error>

namespace quillan {

void StartSignal::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  started_ = false;
}

void StartSignal::Set() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    started_ = true;
  }
  changed_.notify_all();
}

void StartSignal::Wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return started_; });
}

bool SessionThread::Begin(void (*procedure)(void*), void* parameter) {
  Close();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_ = false;
  }
  try {
    thread_ = std::thread([this, procedure, parameter] {
      procedure(parameter);
      std::lock_guard<std::mutex> hold(mutex_);
      ended_ = true;
    });
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_ = true;
    return false;
  }
  return true;
}

bool SessionThread::Running() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return !ended_;
}

void SessionThread::WaitEnded() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace quillan
