// The record that travels with one WM_DEVICE_FOUND. The worker's own record
// is rewritten by its next frame, so the message carries a heap copy with two
// references: one for the sender, one for the handler. A send that times out
// may leave the message queued for a late handler (Windows) or drop it
// unhandled (Wine removes it from the queue): the sender then cannot tell
// whether a handler will come, so it hands its reference to the ledger, which
// lets go of every copy that no handler took once the window is gone.
#pragma once

#include <atomic>
#include <vector>

#include "packet_summary.h"

namespace quillan {

class DeviceReports;

struct DeviceReport {
  PacketSummary record;  // first: the message's WPARAM points here
  std::atomic<int> references{2};
  std::atomic<bool> handled{false};
  DeviceReports* ledger = nullptr;
};

// The window's reports. New and Sent run on the worker's thread, Handled on
// the window's; Settle and ReleaseUnhandled only while no worker runs.
class DeviceReports {
 public:
  DeviceReports() = default;
  ~DeviceReports() { ReleaseUnhandled(); }
  DeviceReports(const DeviceReports&) = delete;
  DeviceReports& operator=(const DeviceReports&) = delete;

  // A copy of `record` with both references held.
  PacketSummary* New(const PacketSummary& record);
  // The send of `record` returned: answered (the handler has run), not
  // answered (a handler may still come), or to a window that is gone (none
  // will).
  enum class SendResult { kAnswered, kTimedOut, kNoWindow };
  void Sent(PacketSummary* record, SendResult result);
  // The handler is done with `record`.
  static void Handled(const PacketSummary* record);

  // Lets go of the kept copies whose handler has run.
  void Settle();
  // Once no handler can come any more (the window is gone): lets go of every
  // kept copy.
  void ReleaseUnhandled();
  // Copies not yet freed.
  int Live() const { return live_.load(); }

 private:
  static void Release(DeviceReport* report);

  std::atomic<int> live_{0};
  std::vector<DeviceReport*> unanswered_;
};

}  // namespace quillan
