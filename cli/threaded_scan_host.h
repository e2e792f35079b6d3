// The Linux side of the worker's host interface, shared by the front end and
// the tests: the stop flag (written under its lock, read without one), the
// start signal, the slots and the filter, and the worker's own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "scan_host.h"

namespace quillan::cli {

class ThreadedScanHost : public ScanHost {
 public:
  AdapterSlots& Slots() override { return slots_; }
  const FilterSettings& Filter() override { return filter_; }
  bool StopRequested() override;
  void SetStopRequested(bool value) override;
  bool SetStopWaker(CaptureWaiter* waiter) override;
  void SignalStarted() override;

  // Waits for the start signal and takes it (it resets itself, like the
  // window's auto-reset event). True when the worker has its adapters open,
  // false when it gave up.
  bool WaitStarted();

 private:
  // Written under stopLock_, with the waker; read without it, since the
  // worker asks after every frame.
  std::mutex stopLock_;
  std::atomic<bool> stopRequested_{false};
  CaptureWaiter* stopWaker_ = nullptr;  // under stopLock_
  std::mutex startLock_;
  std::condition_variable startSignal_;
  bool started_ = false;
  AdapterSlots slots_{};
  FilterSettings filter_ = DefaultFilterSettings();
};

// One scan: ScanWorker on a thread of its own. Ending the object stops the
// scan and waits for the worker.
class ScanThread {
 public:
  // Starts the worker and waits for its start signal.
  explicit ScanThread(ThreadedScanHost& host);
  ~ScanThread() { Stop(); }
  ScanThread(const ScanThread&) = delete;
  ScanThread& operator=(const ScanThread&) = delete;

  // True when capturing, false when the worker gave up.
  bool Capturing() const { return capturing_; }
  // Asks the worker to stop and waits until it has ended.
  void Stop();

 private:
  ThreadedScanHost& host_;
  std::thread thread_;
  bool capturing_ = false;
};

}  // namespace quillan::cli
