// A scan that follows its adapters: it closes the handle of one that fails,
// tells its sink, and opens it again once the capture library lists it up;
// it may also open adapters that show up during the scan. The listing is the
// library's own (pcap_findalldevs), read every kFollowIntervalMs: the names
// it gives are the ones the library opens, on every platform alike, and at
// one listing every two seconds it costs nothing worth a platform's change
// notifications.
#include <algorithm>

#include "scan_session.h"

namespace quillan {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t MsSince(Clock::time_point since, Clock::time_point now) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count());
}

void AddCounters(AdapterStats& into, pcap_t* handle) {
  pcap_stat ps{};
  if (pcap_stats(handle, &ps) != 0) return;
  into.valid = true;
  into.received += ps.ps_recv;
  into.dropped += ps.ps_drop;
  into.ifDropped += ps.ps_ifdrop;
}

const ListedAdapter* FindListed(const std::vector<ListedAdapter>& listed,
                                const std::string& name) {
  for (const ListedAdapter& a : listed)
    if (a.name == name) return &a;
  return nullptr;
}

}  // namespace

void ScanSession::LoseAdapter(int slot) {
  pcap_t*& handle = m_handles[slot];
  const std::string error = pcap_geterr(handle);
  FollowedSlot& f = m_followed[slot];
  AddCounters(f.closed, handle);
  pcap_close(handle);
  handle = nullptr;
  f.lost = true;
  f.lostSince = Clock::now();
  m_sink.AdapterLost(slot, m_slots[slot], error);
}

bool ScanSession::OpenFollowed(const std::string& name, pcap_t*& handle, bool ethernetOnly) {
  const CaptureOpener& open = m_start.open ? m_start.open : CaptureOpener(OpenLiveAdapter);
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  handle = open(name, errbuf);
  if (handle == nullptr) return false;
  if ((ethernetOnly && pcap_datalink(handle) != DLT_EN10MB) ||
      pcap_setnonblock(handle, 1, errbuf) != 0) {
    pcap_close(handle);
    handle = nullptr;
    return false;
  }
  return true;
}

bool ScanSession::AdoptListed(const std::vector<ListedAdapter>& listed) {
  // An adapter passed over is judged again once it has gone or been down.
  for (auto it = m_passedOver.begin(); it != m_passedOver.end();) {
    const ListedAdapter* a = FindListed(listed, *it);
    it = a == nullptr || !a->up ? m_passedOver.erase(it) : std::next(it);
  }
  bool opened = false;
  for (const ListedAdapter& a : listed) {
    if (m_slotCount >= kMaxAdapters) break;
    const auto begin = m_slots.begin();
    if (!a.up || std::find(begin, begin + m_slotCount, a.name) != begin + m_slotCount ||
        m_passedOver.count(a.name) != 0 || !m_start.adopt(a))
      continue;
    pcap_t* handle = nullptr;
    if (!OpenFollowed(a.name, handle, true)) {
      m_passedOver.insert(a.name);
      continue;
    }
    const int slot = m_slotCount++;
    m_slots[slot] = a.name;
    m_handles.push_back(handle);
    m_followed.emplace_back();
    m_sink.AdapterOpened(slot, a.name);
    opened = true;
  }
  return opened;
}

bool ScanSession::FollowListing() {
  std::vector<ListedAdapter> listed;
  std::string error;
  // A failed listing shows nothing new; the next one may.
  if (!ListCaptureAdapters(listed, error)) return false;
  bool changed = false;
  for (int slot = 0; slot < m_slotCount; ++slot) {
    FollowedSlot& f = m_followed[slot];
    if (!f.lost) continue;
    const ListedAdapter* a = FindListed(listed, m_slots[slot]);
    // Opening an adapter that is down would fail: wait until it is up.
    if (a == nullptr || !a->up || !OpenFollowed(a->name, m_handles[slot], false)) continue;
    f.lost = false;
    f.lostMs += MsSince(f.lostSince, Clock::now());
    m_sink.AdapterBack(slot, m_slots[slot]);
    changed = true;
  }
  if (m_start.adopt && AdoptListed(listed)) changed = true;
  return changed;
}

std::vector<AdapterStats> ScanSession::TakeStats() {
  const Clock::time_point now = Clock::now();
  std::vector<AdapterStats> stats(m_handles.size());
  for (std::size_t i = 0; i < m_handles.size(); ++i) {
    AdapterStats& s = stats[i];
    if (i < m_followed.size()) {
      const FollowedSlot& f = m_followed[i];
      s = f.closed;
      s.lostMs = f.lostMs + (f.lost ? MsSince(f.lostSince, now) : 0);
      s.lostAtEnd = f.lost;
    }
    s.adapter = m_slots[i];
    if (m_handles[i] != nullptr) AddCounters(s, m_handles[i]);
  }
  return stats;
}

}  // namespace quillan
