// Where a scan's results go: the window on Windows, the command-line front
// end on Linux, or a test. The sink is called on the worker's thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_sender.h"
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
  // Only while the scan follows its adapters: how long the adapter was lost
  // in all, and whether it still was when the capture ended.
  std::uint64_t lostMs = 0;
  bool lostAtEnd = false;
};

class ScanSink {
 public:
  virtual ~ScanSink() = default;

  // One newly found device (or, when the scan asked for every sighting, one
  // frame of a device), from the adapter in `slot`. The record is the
  // worker's and is rewritten by the next frame: a sink that keeps anything
  // of it must copy it here. `sender` holds the record's srcMac and srcIp
  // as numbers.
  virtual void DeviceFound(int slot, const PacketSummary& record, const FrameSender& sender) = 0;
  // One activity-log entry (an ARP frame).
  virtual void LogLine(const char* text) = 0;
  // False when LogLine keeps nothing for the whole scan: the worker then does
  // not compose the entries. Asked once, when capture starts.
  virtual bool LogOpen() { return true; }
  // A failure: shown to the user. Returns when the user has seen it.
  virtual void Error(const ScanError& error) = 0;
  // While the scan follows its adapters (ScanStart::followAdapters): the
  // handle of the adapter in `slot` failed with the library's `error` and was
  // closed; the others go on.
  virtual void AdapterLost(int slot, const std::string& adapter, const std::string& error) {
    (void)slot, (void)adapter, (void)error;
  }
  // A lost adapter is open again, in its old slot.
  virtual void AdapterBack(int slot, const std::string& adapter) { (void)slot, (void)adapter; }
  // An adapter that showed up during the scan is open, in a new slot; devices
  // found on it name that slot.
  virtual void AdapterOpened(int slot, const std::string& adapter) {
    (void)slot, (void)adapter;
  }
  // While the scan follows its adapters: each adapter's counters so far, by
  // slot, taken at each look at the listing (every kFollowIntervalMs).
  virtual void Counted(const std::vector<AdapterStats>& stats) { (void)stats; }
  // The capture has ended; counters of each opened adapter, by slot, taken
  // just before their handles are closed (a followed adapter's summed over
  // its handles). Not called for a scan that gave up.
  virtual void Ended(const std::vector<AdapterStats>& stats) { (void)stats; }
};

}  // namespace quillan
