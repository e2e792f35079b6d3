// Where a scan's results go: the window on Windows, the command-line front
// end on Linux, or a test. The sink is called on the worker's thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "packet_summary.h"

namespace quillan {

inline constexpr int kMaxAdapters = 16;
using AdapterSlots = std::array<std::string, kMaxAdapters>;

// Why a scan could not start, or a warning on the way. ScanErrorText gives the
// program's own message for it.
struct ScanError {
  enum class Kind { kTooManyAdapters, kNoAdapter, kOpenFailed };
  Kind kind;
  int position;        // adapter position (too many) or slot (open failed)
  std::string adapter; // adapter name, when there is one
  std::string detail;  // the capture library's reason, when it gave one
};
std::string ScanErrorText(const ScanError& error);

struct AdapterStats {
  std::string adapter;
  bool valid = false;  // false when the library could not tell
  std::uint64_t received = 0;
  std::uint64_t dropped = 0;    // dropped for lack of buffer space
  std::uint64_t ifDropped = 0;  // dropped by the interface or its driver
};

class ScanSink {
 public:
  virtual ~ScanSink() = default;

  // One newly found device (or, when the scan asked for every sighting, one
  // frame of a device), from the adapter in `slot`. The record is the
  // worker's and is rewritten by the next frame: a sink that keeps anything
  // of it must copy it here.
  virtual void DeviceFound(int slot, const PacketSummary& record) = 0;
  // One activity-log entry (an ARP frame).
  virtual void LogLine(const char* text) = 0;
  // False when LogLine keeps nothing for the whole scan: the worker then does
  // not compose the entries. Asked once, when capture starts.
  virtual bool LogOpen() { return true; }
  // A failure: shown to the user. Returns when the user has seen it.
  virtual void Error(const ScanError& error) = 0;
  // The capture has ended; counters of each opened adapter, taken just
  // before their handles are closed. Not called for a scan that gave up.
  virtual void Ended(const std::vector<AdapterStats>& stats) { (void)stats; }
};

}  // namespace quillan
