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
  __atomic_store_n(&flag, value, __ATOMIC_RELAXED);
}
}  // namespace

void StoreFilterSettings(FilterSettings& target, const FilterSettings& source) {
  StoreFlag(target.allProtocols, source.allProtocols);
  StoreFlag(target.icmp, source.icmp);
  StoreFlag(target.tcp, source.tcp);
  StoreFlag(target.udp, source.udp);
  StoreFlag(target.arp, source.arp);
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
