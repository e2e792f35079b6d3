// Which decoded frames report one of the maker's devices.
#pragma once

#include "packet_summary.h"
#include "seen_mac_list.h"

namespace quillan {

inline constexpr char kMakerOui[] = "02:5C:B1";

// The first three conditions: the maker's OUI, and a sender address that is
// neither 0.0.0.0 nor the no-address placeholder.
bool IsMakerDeviceFrame(const PacketSummary& record);

// All four conditions; on success the MAC is recorded in `seen`, so the device
// is reported once per scan.
bool TakeNewDevice(const PacketSummary& record, SeenMacList& seen);

}  // namespace quillan
