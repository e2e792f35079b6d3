#include "watch_sink.h"

#include "cli_scan_sink.h"
#include "time_input.h"

namespace quillan::cli {

void WatchSink::DeviceFound(int slot, const PacketSummary& record) {
  rules_.See(inventory::Sighting{record.srcMac, record.srcIp, adapters_.Name(slot), NowMillis()},
             change_);
  if (!change_.Empty()) writer_.Hand(change_);
}

void WatchSink::Error(const ScanError& error) { PrintScanError(error); }

}  // namespace quillan::cli
