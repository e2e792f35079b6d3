#include "scan_worker.h"

#include <chrono>
#include <cstring>

#include "capture_waiter.h"
#include "detection.h"
#include "frame_reader.h"
#include "log_format.h"
#include "pcap_api.h"

namespace quillan {
namespace {

PacketCounters g_counters;
SeenMacList g_seenMacs;


struct OpenAdapters {
  std::vector<pcap_t*> handles;
  ~OpenAdapters() {
    for (pcap_t* h : handles) pcap_close(h);
  }
};

void GiveUp(ScanHost& host, const ScanError& error, OpenAdapters& open) {
  host.ShowError(error);
  for (pcap_t* h : open.handles) pcap_close(h);
  open.handles.clear();
  host.SetStopRequested(true);
  host.SignalStarted();
}

std::vector<AdapterStats> CollectStats(const AdapterSlots& slots,
                                       const std::vector<pcap_t*>& handles) {
  std::vector<AdapterStats> stats(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    stats[i].adapter = slots[i];
    pcap_stat ps{};
    if (pcap_stats(handles[i], &ps) == 0) {
      stats[i].valid = true;
      stats[i].received = ps.ps_recv;
      stats[i].dropped = ps.ps_drop;
      stats[i].ifDropped = ps.ps_ifdrop;
    }
  }
  return stats;
}

struct FrameVisit {
  ScanHost& host;
  int slot;
  bool logOpen;
  PacketSummary& record;
};

void HandleFrame(void* context, const pcap_pkthdr& header, const u_char* data) {
  FrameVisit& visit = *static_cast<FrameVisit*>(context);
  ScanHost& host = visit.host;
  PacketSummary& record = visit.record;
  DecodeFrame(data, header.caplen, host.Filter(), g_counters, record);
  // Composing an entry that no log would keep is a cost on every ARP frame.
  if (visit.logOpen && std::strcmp(record.protocol, "ARP") == 0) {
    char entry[256];
    FormatArpEntry(entry, sizeof entry, record);
    host.WriteLogLine(entry);
  }
  if (TakeNewDevice(record, g_seenMacs)) host.ReportDeviceFrom(visit.slot, record);
}

// How often, at most, handles whose last read was empty are looked at again
// while frames keep coming on others. A frame on such a handle waits at most
// about this long, far less than one read time-out.
constexpr auto kIdleLookInterval = std::chrono::milliseconds(1);
// Reading the clock costs as much as decoding a frame on some machines, so
// while frames flow it is read only every few cycles; at a few thousand
// frames a second the cycles run dry and the waiter looks at every handle.
constexpr int kCyclesPerClockRead = 16;

// How long a worker whose host wakes it on a stop request sleeps when no
// adapter has a frame. A frame ends the sleep: the library hands over what
// came within its read time-out.
constexpr int kWokenWaitMs = 1000;

// Takes the host's stop waker for the life of the capture loop.
class StopWakerHold {
 public:
  StopWakerHold(ScanHost& host, CaptureWaiter& waiter)
      : host_(host), taken_(host.SetStopWaker(&waiter)) {}
  ~StopWakerHold() {
    if (taken_) host_.SetStopWaker(nullptr);
  }
  StopWakerHold(const StopWakerHold&) = delete;
  StopWakerHold& operator=(const StopWakerHold&) = delete;
  bool Taken() const { return taken_; }

 private:
  ScanHost& host_;
  bool taken_;
};

void CaptureLoop(ScanHost& host, const std::vector<pcap_t*>& handles) {
  PacketSummary record{};
  CaptureWaiter waiter(handles);
  const StopWakerHold waker(host, waiter);
  const int emptyWaitMs = waker.Taken() ? kWokenWaitMs : kReadTimeoutMs;
  const bool logOpen = host.LogOpen();
  const std::size_t count = handles.size();
  // Handles in the cyclic order are read only while they may have a frame:
  // one whose read came back empty waits until the waiter sees data on it.
  std::vector<bool> ready(count, true);
  auto lastLook = std::chrono::steady_clock::now();
  int cyclesSinceClock = 0;
  for (;;) {
    bool cycleHadFrame = false;
    bool someIdle = false;
    for (std::size_t slot = 0; slot < count; ++slot) {
      if (!ready[slot]) {
        someIdle = true;
        continue;
      }
      FrameVisit visit{host, static_cast<int>(slot), logOpen, record};
      if (ReadOneFrame(handles[slot], HandleFrame, &visit) == 1) {
        cycleHadFrame = true;
      } else {
        ready[slot] = false;
        someIdle = true;
      }
      if (host.StopRequested()) return;
    }
    // Wait only when a whole cycle found nothing, so a busy adapter is read
    // as fast as its frames arrive.
    if (!cycleHadFrame) {
      waiter.Wait(emptyWaitMs, ready);
      lastLook = std::chrono::steady_clock::now();
      // A wait that ends with nothing to read makes a cycle without reads.
      if (host.StopRequested()) return;
    } else if (someIdle && ++cyclesSinceClock >= kCyclesPerClockRead) {
      cyclesSinceClock = 0;
      const auto now = std::chrono::steady_clock::now();
      if (now - lastLook >= kIdleLookInterval) {
        waiter.Wait(0, ready);
        lastLook = now;
      }
    }
  }
}

}  // namespace

pcap_t* ScanHost::OpenCapture(const std::string& name, char* errbuf) {
  return pcap_open_live(name.c_str(), kSnapLength, 1, kReadTimeoutMs, errbuf);
}

PacketCounters& ScanCounters() { return g_counters; }
SeenMacList& ScanSeenMacs() { return g_seenMacs; }

unsigned ScanWorker(ScanHost& host) {
  AdapterSlots& slots = host.Slots();
  const std::vector<std::string> adapters = host.ListAdapters();
  for (std::size_t i = 0; i < adapters.size(); ++i) {
    if (i < static_cast<std::size_t>(kMaxAdapters))
      slots[i] = adapters[i];
    else
      host.ShowError({ScanError::Kind::kTooManyAdapters, static_cast<int>(i),
                      adapters[i], {}});
  }
  const int m = adapters.size() < kMaxAdapters ? static_cast<int>(adapters.size())
                                               : kMaxAdapters;
  g_counters = PacketCounters{};

  OpenAdapters open;
  if (m == 0) {
    GiveUp(host, {ScanError::Kind::kNoAdapter, 0, {}, {}}, open);
    return 0;
  }
  for (int i = 0; i < m; ++i) {
    char errbuf[PCAP_ERRBUF_SIZE] = "";
    pcap_t* handle = host.OpenCapture(slots[i], errbuf);
    if (handle != nullptr && pcap_setnonblock(handle, 1, errbuf) != 0) {
      pcap_close(handle);
      handle = nullptr;
    }
    if (handle == nullptr) {
      GiveUp(host, {ScanError::Kind::kOpenFailed, i, slots[i], errbuf}, open);
      return 0;
    }
    open.handles.push_back(handle);
  }

  host.SetStopRequested(false);
  host.SignalStarted();
  g_seenMacs.Clear();
  if (!host.StopRequested()) CaptureLoop(host, open.handles);
  host.OnCaptureEnded(CollectStats(slots, open.handles));
  return 0;
}

}  // namespace quillan
