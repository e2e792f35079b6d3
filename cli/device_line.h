// How a found device is printed, by the live scan and by reading a file.
#pragma once

#include "output_buffer.h"
#include "packet_summary.h"

namespace quillan::cli {

// "MAC<TAB>MODEL<TAB>IP" or, with `json`, one object with mac, model, ip,
// interface (`source`: the adapter or file that delivered the frame) and time
// (`time`: when the device was found, RFC 3339 UTC text).
void WriteDeviceLine(OutputBuffer& out, const PacketSummary& record,
                     const char* source, const char* time, bool json);

}  // namespace quillan::cli
