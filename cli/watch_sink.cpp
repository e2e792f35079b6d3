#include "watch_sink.h"

#include "cli_scan_sink.h"
#include "time_input.h"

namespace quillan::cli {

void WatchSink::DeviceFound(int slot, const PacketSummary& record) {
  const char* adapter = slot >= 0 && static_cast<std::size_t>(slot) < adapters_.size()
                            ? adapters_[slot].c_str()
                            : "";
  rules_.See(inventory::Sighting{record.srcMac, record.srcIp, adapter, NowMillis()}, change_);
  if (!change_.Empty()) writer_.Hand(change_);
}

void WatchSink::Error(const ScanError& error) { PrintScanError(error); }

}  // namespace quillan::cli
