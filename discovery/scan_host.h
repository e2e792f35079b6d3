// How the scan worker meets its host: the window on Windows, the command-line
// front end on Linux, or a test. The host owns everything the worker shares
// with it; the worker owns only its capture handles and its record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "filter_settings.h"
#include "packet_summary.h"
#include "pcap_api.h"

namespace quillan {

class CaptureWaiter;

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

class ScanHost {
 public:
  virtual ~ScanHost() = default;

  // The adapters to scan, in order. The default is every adapter that the
  // capture library lists; a failed listing counts as an empty one.
  virtual std::vector<std::string> ListAdapters();

  // Opens one adapter for live capture; null with the library's reason in
  // `errbuf` (PCAP_ERRBUF_SIZE bytes) when it cannot. The default is the
  // program's own way: pcap_open_live with kSnapLength, promiscuous mode and
  // kReadTimeoutMs. A host that wants more of the library (a larger buffer,
  // a kernel filter) opens the handle its own way, before capture starts.
  virtual pcap_t* OpenCapture(const std::string& name, char* errbuf);

  // The window's sixteen adapter names; written by the worker before it
  // signals the start.
  virtual AdapterSlots& Slots() = 0;
  // The protocol gate's settings; read whole bytes only (LoadGateFlag).
  virtual const FilterSettings& Filter() = 0;

  // The stop flag, each call one whole read or write of it (the window takes
  // its lock for each).
  virtual bool StopRequested() = 0;
  virtual void SetStopRequested(bool value) = 0;
  // While the worker captures, the waiter it sleeps in when no adapter has a
  // frame; null once it is gone. A host that takes it (returns true) calls
  // its Wake whenever it sets the stop flag, and lets the worker sleep until
  // a frame or the stop comes instead of looking at the flag once per read
  // time-out; an idle scan then costs next to nothing.
  virtual bool SetStopWaker(CaptureWaiter* waiter) {
    (void)waiter;
    return false;
  }
  // Set exactly once per scan: when the adapters are open, or on giving up.
  virtual void SignalStarted() = 0;

  // One newly found device. The record is the worker's and is rewritten by
  // the next frame: a host that keeps anything of it must copy it here.
  virtual void ReportDevice(const PacketSummary& record) = 0;
  // The same report with the slot of the adapter that delivered the frame.
  // The worker calls this one; hosts that show the adapter override it.
  virtual void ReportDeviceFrom(int slot, const PacketSummary& record) {
    (void)slot;
    ReportDevice(record);
  }
  // One activity-log entry (an ARP frame).
  virtual void WriteLogLine(const char* text) = 0;
  // False when WriteLogLine keeps nothing for the whole scan: the worker
  // then does not compose the entries. Asked once, when capture starts.
  virtual bool LogOpen() { return true; }
  // A failure: shown to the user. Returns when the user has seen it.
  virtual void ShowError(const ScanError& error) = 0;
  // Counters of each opened adapter, just before their handles are closed.
  virtual void OnCaptureEnded(const std::vector<AdapterStats>& stats) { (void)stats; }
};

}  // namespace quillan
