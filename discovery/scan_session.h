// One scan session: the worker thread and everything it shares with its
// owner (the stop flag, written under its lock, the start handshake, the
// packet counters, the seen-MAC list, the adapter slots). The owner keeps one
// session for its life and starts it as often as it likes; results go to the
// sink given at construction.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "decode_frame.h"
#include "filter_settings.h"
#include "pcap_api.h"
#include "scan_sink.h"
#include "seen_mac_list.h"
#include "session_threading.h"

namespace quillan {

// Snap length, promiscuous mode and read time-out of every live capture.
inline constexpr int kSnapLength = 65536;
inline constexpr int kReadTimeoutMs = 10;

class CaptureWaiter;

// Opens one adapter for live capture; null with the library's reason in
// `errbuf` (PCAP_ERRBUF_SIZE bytes) when it cannot.
using CaptureOpener = std::function<pcap_t*(const std::string& name, char* errbuf)>;

// The program's own way, per platform: kSnapLength, promiscuous mode and
// kReadTimeoutMs, and on Windows a capture buffer sized for bursts where the
// library can be told one.
pcap_t* OpenLiveAdapter(const std::string& name, char* errbuf);

// What a scan takes when it starts.
struct ScanStart {
  // The adapters to open, in this order. None: every adapter that the
  // capture library lists when the worker starts (a failed listing counts as
  // an empty one).
  std::optional<std::vector<std::string>> adapters;
  // The protocol gate's settings, owned by the caller, alive while the
  // session lives, replaced only through StoreFilterSettings. Null: the
  // defaults.
  const FilterSettings* filter = nullptr;
  // How the worker opens each adapter, on its own thread, before capture
  // starts. Null: OpenLiveAdapter. A front end that wants more of the
  // library (a larger buffer, a kernel filter) opens the handle its own way.
  CaptureOpener open;
};

class ScanSession {
 public:
  enum class StartResult {
    kCapturing,  // the adapters are open and the worker reads them
    kGaveUp,     // the worker told the sink why and ended
    kStopped,    // a stop was asked for while the worker was starting
    kNoThread,   // no worker thread could be made
    kBusy,       // called from inside another Start or WaitEnded
  };

  explicit ScanSession(ScanSink& sink);
  // Asks a running worker to stop and waits for its end.
  ~ScanSession();
  ScanSession(const ScanSession&) = delete;
  ScanSession& operator=(const ScanSession&) = delete;

  // Ends a running worker (stop, then a wait for its end), starts a new one
  // and waits for its start handshake.
  StartResult Start(ScanStart start);
  // Asks the worker to end and wakes it if it sleeps; does not wait.
  void RequestStop();
  bool StopRequested();
  bool Running() const { return m_worker.Running(); }
  // Waits for the worker's end (none running: returns at once).
  void WaitEnded();
  // True while Start or WaitEnded waits: the owner's thread may be answering
  // messages inside them.
  bool Waiting() const { return m_waiting > 0; }
  // Whether the named start event could be made (Windows).
  bool StartEventMade() const { return m_startEvent.EventMade(); }

  // The adapter names of the last start, by slot; read once Start returned.
  const AdapterSlots& Slots() const { return m_slots; }
  // The last scan's counters; read once the worker has ended.
  const PacketCounters& Counters() const { return m_counters; }

 private:
  static void WorkerEntry(void* session);
  void Work();
  void GiveUp(const ScanError& error);
  void CaptureLoop();
  struct FrameVisit;
  class StopWakerHold;
  static void TakeFrame(void* visit, const pcap_pkthdr& header, const u_char* data);
  void HandleFrame(int slot, const pcap_pkthdr& header, const u_char* data);
  void SetStop(bool value);
  void SetStopWaker(CaptureWaiter* waiter);

  ScanSink& m_sink;
  // Guards m_stopRequested's writes and m_stopWaker; whether a read of the
  // flag takes it is the platform's choice (ReadStopFlag).
  SessionLock m_lock;
  std::atomic<bool> m_stopRequested{false};
  // The waiter the worker sleeps in while it captures; a stop wakes it.
  CaptureWaiter* m_stopWaker = nullptr;
  StartSignal m_startEvent;
  SessionThread m_worker;
  int m_waiting = 0;
  bool m_gaveUp = false;  // written by the worker before the start signal

  // The worker's, from its start to its end.
  ScanStart m_start;
  FilterSettings m_defaultFilter = DefaultFilterSettings();
  AdapterSlots m_slots;
  int m_slotCount = 0;
  PacketCounters m_counters;
  SeenMacList m_seenMacs;
  PacketSummary m_record{};
  bool m_logOpen = true;  // asked of the sink when capture starts
  std::vector<pcap_t*> m_handles;
};

}  // namespace quillan
