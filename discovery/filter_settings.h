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

// One relaxed atomic read of a gate flag: a frame sees either the old or the
// new value of each byte, never a torn or raced one.
inline bool LoadGateFlag(const std::uint8_t& flag) {
  return __atomic_load_n(&flag, __ATOMIC_RELAXED) != 0;
}

// Replaces the whole record; the gate bytes are stored atomically so that a
// worker reading them concurrently is race-free. The other fields are read by
// nobody but the window's own thread.
void StoreFilterSettings(FilterSettings& target, const FilterSettings& source);

// A copy of the record taken on the thread that owns it.
FilterSettings LoadFilterSettings(const FilterSettings& source);

}  // namespace quillan
