#include "scan_worker.h"

#include <cstring>

#include "capture_waiter.h"
#include "detection.h"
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

void HandleFrame(ScanHost& host, int slot, const pcap_pkthdr& header,
                 const u_char* data, PacketSummary& record) {
  DecodeFrame(data, header.caplen, host.Filter(), g_counters, record);
  if (std::strcmp(record.protocol, "ARP") == 0) {
    char entry[256];
    FormatArpEntry(entry, sizeof entry, record);
    host.WriteLogLine(entry);
  }
  if (TakeNewDevice(record, g_seenMacs)) host.ReportDeviceFrom(slot, record);
}

void CaptureLoop(ScanHost& host, const std::vector<pcap_t*>& handles) {
  PacketSummary record{};
  CaptureWaiter waiter(handles);
  const std::size_t count = handles.size();
  std::size_t k = 0;
  bool cycleHadFrame = false;
  for (;;) {
    // Wait only when a whole cycle over the adapters found nothing, so a busy
    // adapter is read as fast as its frames arrive.
    if (k == 0) {
      if (!cycleHadFrame) waiter.Wait(kReadTimeoutMs);
      cycleHadFrame = false;
    }
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const std::size_t slot = k;
    const int result = pcap_next_ex(handles[slot], &header, &data);
    k = k + 1 == count ? 0 : k + 1;
    if (result == 1) {
      cycleHadFrame = true;
      HandleFrame(host, static_cast<int>(slot), *header, data, record);
    }
    if (host.StopRequested()) return;
  }
}

}  // namespace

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
    pcap_t* handle = pcap_open_live(slots[i].c_str(), kSnapLength, 1,
                                    kReadTimeoutMs, errbuf);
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
