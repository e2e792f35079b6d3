#include "detection.h"

#include <cstring>

namespace quillan {

bool IsMakerDeviceFrame(const PacketSummary& r) {
  return std::strncmp(r.srcMac, kMakerOui, 8) == 0 &&
         std::strncmp(r.srcIp, "0.0.0.0", 7) != 0 &&
         std::strncmp(r.srcIp, kNoAddress, 10) != 0;
}

bool TakeNewDevice(const PacketSummary& r, SeenMacList& seen) {
  if (!IsMakerDeviceFrame(r) || seen.Contains(r.srcMac)) return false;
  seen.Add(r.srcMac);
  return true;
}

}  // namespace quillan
