// Where the watcher's scan goes: every frame of a device through the event
// rules, on the capture thread; what they change to the inventory's writer.
#pragma once

#include <string>
#include <vector>

#include "event_rules.h"
#include "inventory_writer.h"
#include "scan_sink.h"

namespace quillan::cli {

class WatchSink : public ScanSink {
 public:
  WatchSink(std::vector<std::string> adapters, inventory::EventRules& rules,
            inventory::InventoryWriter& writer)
      : adapters_(std::move(adapters)), rules_(rules), writer_(writer) {}

  void DeviceFound(int slot, const PacketSummary& record) override;
  void LogLine(const char*) override {}
  bool LogOpen() override { return false; }
  void Error(const ScanError& error) override;

 private:
  std::vector<std::string> adapters_;
  inventory::EventRules& rules_;
  inventory::InventoryWriter& writer_;
  inventory::InventoryChange change_;  // reused, to spare an allocation per frame
};

}  // namespace quillan::cli
