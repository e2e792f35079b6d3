// How a found device is printed, by the live scan and by reading a file.
#pragma once

#include "output_buffer.h"
#include "packet_summary.h"

namespace quillan::cli {

// "MAC<TAB>MODEL<TAB>IP" or, with `json`, one object with mac, model, ip,
// adapter (`source`: the adapter or file that delivered the frame) and
// first_seen (`time`: when the device was found, RFC 3339 UTC text), the
// names the inventory's devices have too.
void WriteDeviceLine(OutputBuffer& out, const PacketSummary& record,
                     const char* source, const char* time, bool json);

}  // namespace quillan::cli
