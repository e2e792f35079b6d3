// Waiting for frames on several capture handles at once. Blocking in one
// handle's read would stall the others, and on some systems a read time-out
// only starts with the first frame, so the worker keeps its handles in
// non-blocking mode and waits here, on all of them, for a bounded time.
//
// The waiter also tells which handles may have a frame, so that the worker
// need not read an idle handle on every turn: an empty read is not free (on
// Linux the library makes a system call for it), and beside a busy adapter an
// idle one would cost that call once per frame of the busy one.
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

  // Returns when a handle may have a frame, or after about timeoutMs (0: at
  // once). Sets ready[i] for every handle i that may have a frame now and
  // clears no entry; a handle whose state the platform cannot see cheaply
  // counts as one that may. ready has one entry per handle.
  void Wait(int timeoutMs, std::vector<bool>& ready);

  // From any thread: ends the Wait in progress at once, or else the next one.
  void Wake();

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace quillan
