// Where the front end's live scan goes: devices to standard output as they
// are found, failures and adapters lost, back or new to standard error, ARP
// entries to the log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "activity_log.h"
#include "followed_adapters.h"
#include "output_buffer.h"
#include "scan_sink.h"

namespace quillan::cli {

// A scan's failure or warning on standard error, with its detail.
void PrintScanError(const ScanError& error);

class CliScanSink : public ScanSink {
 public:
  // `adapters` are the names the scan opens, by slot; `named` when the user
  // chose them; `log` may be null: no activity log.
  CliScanSink(std::vector<std::string> adapters, bool named, bool json, ActivityLog* log)
      : adapters_(std::move(adapters), named), json_(json), log_(log) {}

  void DeviceFound(int slot, const PacketSummary& record, const FrameSender& sender) override;
  void LogLine(const char* text) override;
  bool LogOpen() override { return log_ != nullptr; }
  void Error(const ScanError& error) override;
  void AdapterLost(int slot, const std::string& adapter, const std::string& error) override;
  void AdapterBack(int slot, const std::string& adapter) override;
  void AdapterOpened(int slot, const std::string& adapter) override;
  void Ended(const std::vector<AdapterStats>& stats) override;

  // Read once the worker has ended.
  std::size_t DevicesFound() const { return devicesFound_; }
  const std::vector<AdapterStats>& Stats() const { return stats_; }
  bool OutputFailed() const { return out_.Failed(); }
  int OutputError() const { return out_.Error(); }

 private:
  FollowedAdapters adapters_;
  bool json_;
  ActivityLog* log_;
  OutputBuffer out_{1};
  std::size_t devicesFound_ = 0;
  bool stopRaised_ = false;
  std::vector<AdapterStats> stats_;
};

}  // namespace quillan::cli
