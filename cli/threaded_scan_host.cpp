#include "threaded_scan_host.h"

#include "capture_waiter.h"
#include "scan_worker.h"

namespace quillan::cli {

bool ThreadedScanHost::StopRequested() {
  return stopRequested_.load(std::memory_order_acquire);
}

void ThreadedScanHost::SetStopRequested(bool value) {
  std::lock_guard<std::mutex> hold(stopLock_);
  stopRequested_.store(value, std::memory_order_release);
  // Under the lock, so the waiter cannot go away meanwhile.
  if (value && stopWaker_ != nullptr) stopWaker_->Wake();
}

bool ThreadedScanHost::SetStopWaker(CaptureWaiter* waiter) {
  std::lock_guard<std::mutex> hold(stopLock_);
  stopWaker_ = waiter;
  return true;
}

void ThreadedScanHost::SignalStarted() {
  {
    std::lock_guard<std::mutex> hold(startLock_);
    started_ = true;
  }
  startSignal_.notify_one();
}

bool ThreadedScanHost::WaitStarted() {
  {
    std::unique_lock<std::mutex> hold(startLock_);
    startSignal_.wait(hold, [this] { return started_; });
    started_ = false;
  }
  return !StopRequested();
}

ScanThread::ScanThread(ThreadedScanHost& host)
    : host_(host), thread_([&host] { ScanWorker(host); }) {
  capturing_ = host_.WaitStarted();
}

void ScanThread::Stop() {
  if (!thread_.joinable()) return;
  host_.SetStopRequested(true);
  thread_.join();
}

}  // namespace quillan::cli
