// How a found device is printed, by the live scan and by reading a file.
#pragma once

#include <cstdint>

#include "output_buffer.h"
#include "packet_summary.h"

namespace quillan::cli {

// "MAC<TAB>MODEL<TAB>IP<TAB>VLAN" (`-` for no VLAN) or, with `json`, one
// object with mac, model, ip, vlan (a number or null), adapter (`source`:
// the adapter or file that delivered the frame) and first_seen (`time`: when
// the device was found, RFC 3339 UTC text), the names the inventory's
// devices have too. `vlan` 0 is none.
void WriteDeviceLine(OutputBuffer& out, const PacketSummary& record, std::uint16_t vlan,
                     const char* source, const char* time, bool json);

}  // namespace quillan::cli
