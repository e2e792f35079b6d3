// Waiting for frames on several capture handles at once. Blocking in one
// handle's read would stall the others, and on some systems a read time-out
// only starts with the first frame, so the worker keeps its handles in
// non-blocking mode and waits here, on all of them, for a bounded time.
#pragma once

#include <vector>

#include "pcap_api.h"

namespace quillan {

class CaptureWaiter {
 public:
  // The handles must stay open for the waiter's lifetime.
  explicit CaptureWaiter(const std::vector<pcap_t*>& handles);
  ~CaptureWaiter();
  CaptureWaiter(const CaptureWaiter&) = delete;
  CaptureWaiter& operator=(const CaptureWaiter&) = delete;

  // Returns when a handle may have a frame, or after about timeoutMs.
  void Wait(int timeoutMs);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace quillan
