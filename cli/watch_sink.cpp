#include "watch_sink.h"

#include "cli_scan_sink.h"
#include "time_input.h"

namespace quillan::cli {

void WatchSink::DeviceFound(int slot, const PacketSummary&, const FrameSender& sender) {
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.See(inventory::Sighting{sender.mac, sender.ip, adapters_.Name(slot), NowMillis()},
             change_);
  if (!change_.Empty()) writer_.Hand(change_);
}

void WatchSink::Error(const ScanError& error) { PrintScanError(error); }

void WatchSink::AdapterLost(int, const std::string& adapter, const std::string& error) {
  adapters_.Lost(adapter, error);
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.Deaf(adapter);
}

void WatchSink::AdapterBack(int, const std::string& adapter) {
  adapters_.Back(adapter);
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.Listening(adapter, NowMillis());
}

void WatchSink::AdapterOpened(int slot, const std::string& adapter) {
  adapters_.Opened(slot, adapter);
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.Listening(adapter, NowMillis());
}

void WatchSink::Listening(const std::vector<std::string>& adapters) {
  const std::lock_guard<std::mutex> hold(rulesLock_);
  for (const std::string& adapter : adapters) rules_.Listening(adapter, NowMillis());
}

void WatchSink::Sweep() {
  const std::lock_guard<std::mutex> hold(rulesLock_);
  rules_.Sweep(NowMillis(), change_);
  if (!change_.Empty()) writer_.Hand(change_);
}

}  // namespace quillan::cli
