#include "detection.h"

#include <cstring>

namespace quillan {

// Each comparison covers fewer bytes than its field holds and a text with no
// NUL, so comparing bytes gives what comparing up to a terminator would, and
// the compiler turns it into a few word compares.
bool IsMakerDeviceFrame(const PacketSummary& r) {
  static_assert(sizeof r.srcMac >= 8 && sizeof r.srcIp >= 10);
  return std::memcmp(r.srcMac, kMakerOui, 8) == 0 &&
         std::memcmp(r.srcIp, "0.0.0.0", 7) != 0 &&
         std::memcmp(r.srcIp, kNoAddress, 10) != 0;
}

bool TakeNewDevice(const PacketSummary& r, SeenMacList& seen) {
  if (!IsMakerDeviceFrame(r) || seen.Contains(r.srcMac)) return false;
  seen.Add(r.srcMac);
  return true;
}

}  // namespace quillan
