// Where the watcher's scan goes: every frame of a device through the event
// rules, on the capture thread; what they change to the inventory's writer;
// adapters lost, back or new said on standard error. The rules also hear
// when an adapter listens and when not (lost, or without carrier), and a
// timer's Sweep from the main thread, so their calls are taken one at a
// time.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <utility>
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

  void DeviceFound(int slot, const PacketSummary& record, const FrameSender&) override;
  void LogLine(const char*) override {}
  bool LogOpen() override { return false; }
  void Error(const ScanError& error) override;
  void Ended(const std::vector<AdapterStats>& stats) override;
  void Counted(const std::vector<AdapterStats>& stats) override;
  // Read once the worker has ended.
  const std::vector<AdapterStats>& Stats() const { return stats_; }
  void AdapterLost(int, const std::string& adapter, const std::string& error) override;
  void AdapterBack(int, const std::string& adapter) override;
  void AdapterOpened(int slot, const std::string& adapter) override;
  // The capture listens on `adapters` from now (before it starts).
  void Listening(const std::vector<std::string>& adapters);
  // Hands over what time alone changed by `clock` (monotonic), stamped
  // `time` (wall): devices gone, conflicts ended...
  void Sweep(inventory::Millis clock, inventory::Millis time);
  // The watcher did not run until `clock`: that time was not listened to.
  void Resumed(inventory::Millis clock);
  // Follows the carrier of each adapter in use and not lost (main thread, at
  // each look): one without carrier does not listen, said on standard error.
  void FollowCarrier(inventory::Millis clock);
  // True once after an adapter was lost, back, new, or its carrier changed:
  // a heartbeat says so soon.
  bool TakeListeningChange() { return listeningChanged_.exchange(false); }
  // The capture's part of a heartbeat: the adapters listening and lost, and
  // libpcap's counters as last taken.
  void FillHeartbeat(inventory::HeartbeatRow& beat);

 private:
  FollowedAdapters adapters_;
  inventory::EventRules& rules_;
  inventory::InventoryWriter& writer_;
  std::mutex rulesLock_;
  inventory::InventoryChange change_;
  std::vector<AdapterStats> stats_;  // reused, to spare an allocation per frame
  // For heartbeats, from the worker's thread and read on the main one.
  void SetLost(const std::string& adapter, bool lost);
  std::mutex healthLock_;
  std::vector<std::pair<std::string, bool>> lost_;  // each adapter used, in order
  std::vector<std::string> carrierless_;  // of those not lost
  std::vector<AdapterStats> counted_;
  std::atomic<bool> listeningChanged_{false};
};

}  // namespace quillan::cli
