// Where the watcher's scan goes: every frame of a device through the event
// rules, on the capture thread; what they change to the inventory's writer;
// adapters lost, back or new said on standard error.
#pragma once

#include <string>
#include <vector>

#include "event_rules.h"
#include "followed_adapters.h"
#include "inventory_writer.h"
#include "scan_sink.h"

namespace quillan::cli {

class WatchSink : public ScanSink {
 public:
  // `adapters`, `named`: as for FollowedAdapters.
  WatchSink(std::vector<std::string> adapters, bool named, inventory::EventRules& rules,
            inventory::InventoryWriter& writer)
      : adapters_(std::move(adapters), named), rules_(rules), writer_(writer) {}

  void DeviceFound(int slot, const PacketSummary& record) override;
  void LogLine(const char*) override {}
  bool LogOpen() override { return false; }
  void Error(const ScanError& error) override;
  void Ended(const std::vector<AdapterStats>& stats) override { stats_ = stats; }
  // Read once the worker has ended.
  const std::vector<AdapterStats>& Stats() const { return stats_; }
  void AdapterLost(int, const std::string& adapter, const std::string& error) override {
    adapters_.Lost(adapter, error);
  }
  void AdapterBack(int, const std::string& adapter) override { adapters_.Back(adapter); }
  void AdapterOpened(int slot, const std::string& adapter) override {
    adapters_.Opened(slot, adapter);
  }

 private:
  FollowedAdapters adapters_;
  inventory::EventRules& rules_;
  inventory::InventoryWriter& writer_;
  inventory::InventoryChange change_;
  std::vector<AdapterStats> stats_;  // reused, to spare an allocation per frame
};

}  // namespace quillan::cli
