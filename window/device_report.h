// The record that travels with one WM_DEVICE_FOUND. The worker's own record
// is rewritten by its next frame, and a send that timed out leaves the
// message queued for the window to handle later, so the message carries a
// heap copy with two references: one for the sender, one for the handler.
// Whichever lets go last frees it, so a late handler still reads the record
// exactly as it was when the device was found.
#pragma once

#include <atomic>

#include "packet_summary.h"

namespace quillan {

struct DeviceReport {
  PacketSummary record;  // first: the message's WPARAM points here
  std::atomic<int> references{2};
};

// A copy of `record` with both references held.
PacketSummary* NewDeviceReport(const PacketSummary& record);
// Drops one reference of the report whose record is `record`.
void ReleaseDeviceReport(const PacketSummary* record);

}  // namespace quillan
