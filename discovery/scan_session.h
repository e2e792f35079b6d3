// One scan session: the worker thread and everything it shares with its
// owner (the stop flag, written under its lock, the start handshake, the
// packet counters, the seen-MAC list, the adapter slots). The owner keeps one
// session for its life and starts it as often as it likes; results go to the
// sink given at construction.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "adapter_list.h"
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
// How often a scan that follows its adapters reads the library's listing.
inline constexpr int kFollowIntervalMs = 2000;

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
  // Follow the adapters while capturing, for a scan that must not go deaf
  // without a word (a pulled USB adapter, a deleted VPN or container link):
  // a handle whose read fails is closed and told to the sink (AdapterLost)
  // while the others go on; a lost adapter is opened again, in its slot,
  // once the listing shows it up (AdapterBack). Seen devices stay seen. The
  // only cost while idle is one listing every kFollowIntervalMs. Off: a
  // failing handle is read on as one without frames, as the window does.
  bool followAdapters = false;
  // With followAdapters: also open, each in a new slot while slots are free,
  // the listed adapters that are up, not open, accepted here and Ethernet
  // once open (AdapterOpened). One that fails to open or is not Ethernet is
  // passed over until it leaves the listing or goes down. Null: only the
  // adapters of the start are followed.
  std::function<bool(const ListedAdapter&)> adopt;
  // DeviceFound for every frame that shows a device, not only for the first
  // of each MAC in the scan: for a sink that keeps its own record of them.
  bool everySighting = false;
  // kVlanTags: frames are decoded past up to two VLAN tags and a device's
  // sender names its VLAN, for a host on a trunk or mirror port. The window
  // keeps the fixed offsets.
  TagReading tags = TagReading::kFixedOffsets;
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
  // A scan that adopts adapters adds slots while it runs: its owner learns
  // of them through ScanSink::AdapterOpened.
  const AdapterSlots& Slots() const { return m_slots; }
  // The last scan's counters; read once the worker has ended.
  const PacketCounters& Counters() const { return m_counters; }

 private:
  static void WorkerEntry(void* session);
  void Work();
  void GiveUp(const ScanError& error);
  void CaptureLoop();
  // Reads until a stop (false) or a change of the followed adapters (true).
  bool CaptureRound(CaptureWaiter& waiter, const std::vector<pcap_t*>& handles,
                    const std::vector<int>& slotOf,
                    std::chrono::steady_clock::time_point& nextListing);
  struct FrameVisit;
  class StopWakerHold;
  static void TakeFrame(void* visit, const pcap_pkthdr& header, const u_char* data);
  void HandleFrame(int slot, const pcap_pkthdr& header, const u_char* data);
  void SetStop(bool value);
  void SetStopWaker(CaptureWaiter* waiter);
  // Following the adapters (adapter_following.cpp).
  struct FollowedSlot {
    bool lost = false;
    std::chrono::steady_clock::time_point lostSince{};
    std::uint64_t lostMs = 0;
    AdapterStats closed;  // counters of the slot's handles already closed
  };
  void LoseAdapter(int slot);
  bool FollowListing();
  bool OpenFollowed(const std::string& name, pcap_t*& handle, bool ethernetOnly);
  bool AdoptListed(const std::vector<ListedAdapter>& listed);
  std::vector<AdapterStats> TakeStats();

  ScanSink& m_sink;
  // Guards m_stopRequested's writes and m_stopWaker; what a read of the flag
  // sees is ReadStopFlag's promise (session_threading.h).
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
  FrameSender m_sender{};
  bool m_logOpen = true;  // asked of the sink when capture starts
  // By slot; null for a lost adapter.
  std::vector<pcap_t*> m_handles;
  std::vector<FollowedSlot> m_followed;  // by slot, while following
  std::set<std::string> m_passedOver;    // adapters not to adopt for now
};

}  // namespace quillan
