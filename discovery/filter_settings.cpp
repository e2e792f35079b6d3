#include "filter_settings.h"

#include <cstring>

namespace quillan {

FilterSettings DefaultFilterSettings() {
  FilterSettings s{};
  s.allProtocols = 1;
  s.allIps = 1;
  s.allPorts = 1;
  return s;
}

namespace {
void StoreFlag(std::uint8_t& flag, std::uint8_t value) {
  __atomic_store_n(&flag, value, __ATOMIC_RELEASE);
}

constexpr std::uint8_t FilterSettings::*kProtocolFlags[] = {
    &FilterSettings::icmp, &FilterSettings::tcp, &FilterSettings::udp, &FilterSettings::arp};
}  // namespace

// The gate reads "all protocols", then the frame's flag, then "all protocols"
// again, and passes the frame when any of them is set. The writes are ordered
// to match:
// - to "all protocols" cleared: the flags first, then "all protocols". A
//   reader that sees it cleared sees the new flags (acquire/release): the new
//   gate; one that sees it set passes the frame, as the old gate does.
// - to "all protocols" set: "all protocols" first, then the flags. A reader
//   that sees a new flag sees "all protocols" set on its second look and
//   passes the frame, as the new gate does; one that sees only old values
//   gates under the old record, or passes the frame as the new gate does.
bool GatePasses(const FilterSettings& filter, std::uint8_t FilterSettings::*protocolFlag) {
  return LoadGateFlag(filter.allProtocols) || LoadGateFlag(filter.*protocolFlag) ||
         LoadGateFlag(filter.allProtocols);
}

void StoreFilterSettings(FilterSettings& target, const FilterSettings& source) {
  const bool allFirst = source.allProtocols != 0;
  if (allFirst) StoreFlag(target.allProtocols, source.allProtocols);
  for (auto flag : kProtocolFlags) StoreFlag(target.*flag, source.*flag);
  if (!allFirst) StoreFlag(target.allProtocols, source.allProtocols);
  target.allIps = source.allIps;
  std::memcpy(target.ipText, source.ipText, sizeof target.ipText);
  target.allPorts = source.allPorts;
  std::memcpy(target.portText, source.portText, sizeof target.portText);
}

FilterSettings LoadFilterSettings(const FilterSettings& source) {
  FilterSettings copy{};
  copy.allProtocols = __atomic_load_n(&source.allProtocols, __ATOMIC_RELAXED);
  copy.icmp = __atomic_load_n(&source.icmp, __ATOMIC_RELAXED);
  copy.tcp = __atomic_load_n(&source.tcp, __ATOMIC_RELAXED);
  copy.udp = __atomic_load_n(&source.udp, __ATOMIC_RELAXED);
  copy.arp = __atomic_load_n(&source.arp, __ATOMIC_RELAXED);
  copy.allIps = source.allIps;
  std::memcpy(copy.ipText, source.ipText, sizeof copy.ipText);
  copy.allPorts = source.allPorts;
  std::memcpy(copy.portText, source.portText, sizeof copy.portText);
  return copy;
}

}  // namespace quillan
