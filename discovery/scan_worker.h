// One scan: enumerate and open the adapters, then read frames from all of
// them in turn until the host asks to stop.
#pragma once

#include "decode_frame.h"
#include "scan_host.h"
#include "seen_mac_list.h"

namespace quillan {

// Snap length, promiscuous mode and read time-out of every live capture.
inline constexpr int kSnapLength = 65536;
inline constexpr int kReadTimeoutMs = 10;

// The worker's thread procedure; returns 0.
unsigned ScanWorker(ScanHost& host);

// Process-wide state of the current scan: reset when a worker starts and
// touched only by the worker thread.
PacketCounters& ScanCounters();
SeenMacList& ScanSeenMacs();

}  // namespace quillan
