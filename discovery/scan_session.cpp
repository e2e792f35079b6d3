#include "scan_session.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "adapter_list.h"
#include "capture_waiter.h"
#include "detection.h"
#include "frame_reader.h"
#include "log_format.h"

namespace quillan {
namespace {

// How often, at most, handles whose last read was empty are looked at again
// while frames keep coming on others. A frame on such a handle waits at most
// about this long, far less than one read time-out.
constexpr auto kIdleLookInterval = std::chrono::milliseconds(1);
// Reading the clock costs as much as decoding a frame on some machines, so
// while frames flow it is read only every few cycles; at a few thousand
// frames a second the cycles run dry and the waiter looks at every handle.
constexpr int kCyclesPerClockRead = 16;
// How long the worker sleeps when no adapter has a frame, where the waiter
// wakes on any frame and on a stop. A frame ends the sleep: the library hands
// over what came within its read time-out.
constexpr int kWokenWaitMs = 1000;
constexpr auto kFollowInterval = std::chrono::milliseconds(kFollowIntervalMs);

// Counts the waits of the owner's thread, which may answer messages that
// start or end other waits inside it.
class WaitingScope {
 public:
  explicit WaitingScope(int& depth) : depth_(depth) { ++depth_; }
  ~WaitingScope() { --depth_; }
  WaitingScope(const WaitingScope&) = delete;
  WaitingScope& operator=(const WaitingScope&) = delete;

 private:
  int& depth_;
};

std::vector<std::string> ListedNames() {
  std::vector<ListedAdapter> listed;
  std::string error;
  ListCaptureAdapters(listed, error);  // a failed listing counts as an empty one
  std::vector<std::string> names;
  for (const ListedAdapter& a : listed) names.push_back(a.name);
  return names;
}

}  // namespace

ScanSession::ScanSession(ScanSink& sink) : m_sink(sink) {}

ScanSession::~ScanSession() {
  RequestStop();
  m_worker.WaitEnded();
  m_worker.Close();
}

void ScanSession::SetStop(bool value) {
  m_lock.Enter();
  m_stopRequested.store(value, std::memory_order_release);
  // Under the lock, so the waiter cannot go away meanwhile.
  if (value && m_stopWaker != nullptr) m_stopWaker->Wake();
  m_lock.Leave();
}

void ScanSession::SetStopWaker(CaptureWaiter* waiter) {
  m_lock.Enter();
  m_stopWaker = waiter;
  m_lock.Leave();
}

void ScanSession::RequestStop() { SetStop(true); }

bool ScanSession::StopRequested() { return ReadStopFlag(m_lock, m_stopRequested); }

void ScanSession::WaitEnded() {
  if (!m_worker.Exists()) return;
  WaitingScope waiting(m_waiting);
  m_worker.WaitEnded();
}

ScanSession::StartResult ScanSession::Start(ScanStart start) {
  // A start from inside a wait would close the thread that the outer wait
  // still waits for, or hand the worker's state to a second worker.
  if (m_waiting > 0) return StartResult::kBusy;
  WaitingScope waiting(m_waiting);
  if (m_worker.Exists()) {
    RequestStop();
    m_worker.WaitEnded();
    m_worker.Close();
  }
  // Cleared here, before the worker exists, so that a stop asked for while it
  // starts is never undone by its handshake.
  SetStop(false);
  m_start = std::move(start);
  m_gaveUp = false;
  m_startEvent.Reset();
  if (!m_worker.Begin(&ScanSession::WorkerEntry, this)) return StartResult::kNoThread;
  m_startEvent.Wait();
  if (m_gaveUp) return StartResult::kGaveUp;
  return StopRequested() ? StartResult::kStopped : StartResult::kCapturing;
}

void ScanSession::WorkerEntry(void* session) { static_cast<ScanSession*>(session)->Work(); }

void ScanSession::GiveUp(const ScanError& error) {
  m_sink.Error(error);
  for (pcap_t* h : m_handles) pcap_close(h);
  m_handles.clear();
  SetStop(true);
  m_gaveUp = true;
  m_startEvent.Set();
}

void ScanSession::Work() {
  const std::vector<std::string> adapters =
      m_start.adapters ? *m_start.adapters : ListedNames();
  m_slots = AdapterSlots{};
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    if (i < static_cast<std::size_t>(kMaxAdapters))
      m_slots[i] = adapters[i];
    else
      m_sink.Error({ScanError::Kind::kTooManyAdapters, static_cast<int>(i), adapters[i], {}});
  }
  m_slotCount = adapters.size() < kMaxAdapters ? static_cast<int>(adapters.size())
                                               : kMaxAdapters;
  m_counters = PacketCounters{};
  m_handles.clear();

  if (m_slotCount == 0) {
    GiveUp({ScanError::Kind::kNoAdapter, 0, {}, {}});
    return;
  }
  const CaptureOpener& open = m_start.open ? m_start.open : CaptureOpener(OpenLiveAdapter);
  for (int i = 0; i < m_slotCount; ++i) {
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    pcap_t* handle = open(m_slots[i], errbuf);
    if (handle != nullptr && pcap_setnonblock(handle, 1, errbuf) != 0) {
      pcap_close(handle);
      handle = nullptr;
    }
    if (handle == nullptr) {
      GiveUp({ScanError::Kind::kOpenFailed, i, m_slots[i], errbuf});
      return;
    }
    m_handles.push_back(handle);
  }

  m_seenMacs.Clear();
  m_followed.assign(m_start.followAdapters ? m_handles.size() : 0, FollowedSlot{});
  m_passedOver.clear();
  m_startEvent.Set();
  if (!StopRequested()) CaptureLoop();

  m_sink.Ended(TakeStats());
  for (pcap_t* h : m_handles)
    if (h != nullptr) pcap_close(h);
  m_handles.clear();
}

void ScanSession::HandleFrame(int slot, const pcap_pkthdr& header, const u_char* data) {
  const FilterSettings& filter = m_start.filter != nullptr ? *m_start.filter : m_defaultFilter;
  DecodeFrame(data, header.caplen, filter, m_counters, m_record, m_sender, m_start.tags);
  // Composing an entry that no log would keep is a cost on every ARP frame.
  if (m_logOpen && std::strcmp(m_record.protocol, "ARP") == 0) {
    char entry[256];
    FormatArpEntry(entry, sizeof entry, m_record);
    m_sink.LogLine(entry);
  }
  const bool device = m_start.everySighting
                          ? (IsMakerDeviceFrame(m_record) &&
                             EthernetSenderIsSound(data, header.caplen, m_start.tags)) ||
                                IsMakerNeighbourFrame(m_sender)
                          : TakeNewDevice(m_record, data, header.caplen, m_seenMacs, m_start.tags);
  if (device) m_sink.DeviceFound(slot, m_record, m_sender);
}

struct ScanSession::FrameVisit {
  ScanSession& session;
  int slot;
};

void ScanSession::TakeFrame(void* visit, const pcap_pkthdr& header, const u_char* data) {
  const FrameVisit& v = *static_cast<FrameVisit*>(visit);
  v.session.HandleFrame(v.slot, header, data);
}

// Holds the session's stop waker for the life of the capture loop.
class ScanSession::StopWakerHold {
 public:
  StopWakerHold(ScanSession& session, CaptureWaiter& waiter) : session_(session) {
    session_.SetStopWaker(&waiter);
  }
  ~StopWakerHold() { session_.SetStopWaker(nullptr); }
  StopWakerHold(const StopWakerHold&) = delete;
  StopWakerHold& operator=(const StopWakerHold&) = delete;

 private:
  ScanSession& session_;
};

void ScanSession::CaptureLoop() {
  m_logOpen = m_sink.LogOpen();
  auto nextListing = std::chrono::steady_clock::now() + kFollowInterval;
  // One round per set of open handles: a followed adapter that is lost, back
  // or new changes the set, and the waiter is made anew for it.
  for (;;) {
    std::vector<pcap_t*> open;
    std::vector<int> slotOf;
    for (std::size_t slot = 0; slot < m_handles.size(); ++slot) {
      if (m_handles[slot] == nullptr) continue;
      open.push_back(m_handles[slot]);
      slotOf.push_back(static_cast<int>(slot));
    }
    CaptureWaiter waiter(open);
    const StopWakerHold waker(*this, waiter);
    // A stop asked for between two waiters woke neither.
    if (StopRequested() || !CaptureRound(waiter, open, slotOf, nextListing)) return;
  }
}

bool ScanSession::CaptureRound(CaptureWaiter& waiter, const std::vector<pcap_t*>& handles,
                               const std::vector<int>& slotOf,
                               std::chrono::steady_clock::time_point& nextListing) {
  using Clock = std::chrono::steady_clock;
  const bool following = m_start.followAdapters;
  // Where a frame may lie unseen until the wait times out, the wait is no
  // longer than the library's read time-out; the stop wakes it either way.
  const int emptyWaitMs = waiter.SeesFramesAndWakes() ? kWokenWaitMs : kReadTimeoutMs;
  const std::size_t count = handles.size();
  // Handles in the cyclic order are read only while they may have a frame:
  // one whose read came back empty waits until the waiter sees data on it.
  std::vector<bool> ready(count, true);
  auto lastLook = Clock::now();
  int cyclesSinceClock = 0;
  // True when the followed adapters changed: the caller starts a new round.
  const auto listingDue = [&](Clock::time_point now) {
    if (!following || now < nextListing) return false;
    nextListing = now + kFollowInterval;
    m_sink.Counted(TakeStats());
    return FollowListing();
  };
  for (;;) {
    bool cycleHadFrame = false;
    bool someIdle = false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!ready[i]) {
        someIdle = true;
        continue;
      }
      FrameVisit visit{*this, slotOf[i]};
      const int read = ReadFrames(handles[i], &ScanSession::TakeFrame, &visit);
      if (read > 0) {
        cycleHadFrame = true;
      } else if (read < 0 && following) {
        LoseAdapter(slotOf[i]);
        return !StopRequested();
      } else {
        ready[i] = false;
        someIdle = true;
      }
      if (StopRequested()) return false;
    }
    // Wait only when a whole cycle found nothing, so a busy adapter is read
    // as fast as its frames arrive.
    if (!cycleHadFrame) {
      int waitMs = emptyWaitMs;
      if (following) {
        const auto untilListing = std::chrono::duration_cast<std::chrono::milliseconds>(
            nextListing - Clock::now());
        waitMs = static_cast<int>(std::clamp<std::int64_t>(untilListing.count(), 0, waitMs));
      }
      waiter.Wait(waitMs, ready);
      lastLook = Clock::now();
      // A wait that ends with nothing to read makes a cycle without reads.
      if (StopRequested()) return false;
      if (listingDue(lastLook)) return true;
    } else if ((someIdle || following) && ++cyclesSinceClock >= kCyclesPerClockRead) {
      cyclesSinceClock = 0;
      const auto now = Clock::now();
      if (someIdle && now - lastLook >= kIdleLookInterval) {
        waiter.Wait(0, ready);
        lastLook = now;
      }
      if (listingDue(now)) return true;
    }
  }
}

}  // namespace quillan
