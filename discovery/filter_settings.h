// The filter record of the main window. The worker's protocol gate reads the
// first five bytes while the window may replace the record, so those bytes are
// only ever read and written as whole atomic bytes (see LoadGateFlag and
// StoreFilterSettings).
#pragma once

#include <cstdint>

namespace quillan {

#pragma pack(push, 1)
struct FilterSettings {
  std::uint8_t allProtocols;
  std::uint8_t icmp;
  std::uint8_t tcp;
  std::uint8_t udp;
  std::uint8_t arp;
  std::uint8_t allIps;
  char ipText[16];
  std::uint8_t allPorts;
  char portText[10];
};
#pragma pack(pop)

static_assert(sizeof(FilterSettings) == 33, "the record is copied as 33 bytes");

// Defaults: every protocol, every IP, every port; both texts empty.
FilterSettings DefaultFilterSettings();

// One atomic read of a gate flag, ordered with StoreFilterSettings' writes.
inline bool LoadGateFlag(const std::uint8_t& flag) {
  return __atomic_load_n(&flag, __ATOMIC_ACQUIRE) != 0;
}

// Whether a frame whose protocol has the flag `protocolFlag` passes the gate
// of `filter`, while another thread may replace the record: the answer is
// the one of the old record or of the new one, never of a mix of the two.
bool GatePasses(const FilterSettings& filter, std::uint8_t FilterSettings::*protocolFlag);

// Replaces the whole record. The gate bytes are stored atomically and in an
// order that lets GatePasses see the old or the new gate whole. The other
// fields are read by nobody but the window's own thread.
void StoreFilterSettings(FilterSettings& target, const FilterSettings& source);

// A copy of the record taken on the thread that owns it.
FilterSettings LoadFilterSettings(const FilterSettings& source);

}  // namespace quillan
