// The front end's host of a live scan: devices go to standard output as
// they are found, failures to standard error, ARP entries to the log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "activity_log.h"
#include "live_capture.h"
#include "output_buffer.h"
#include "threaded_scan_host.h"

namespace quillan::cli {

class CliScanHost : public ThreadedScanHost {
 public:
  // `log` may be null: no activity log.
  CliScanHost(std::vector<std::string> adapters, bool json, ActivityLog* log,
              CaptureSetup setup)
      : adapters_(std::move(adapters)), json_(json), log_(log), setup_(std::move(setup)) {}

  std::vector<std::string> ListAdapters() override { return adapters_; }
  pcap_t* OpenCapture(const std::string& name, char* errbuf) override {
    return OpenLiveCapture(name, setup_, errbuf);
  }
  void ReportDevice(const PacketSummary& record) override;
  void ReportDeviceFrom(int slot, const PacketSummary& record) override;
  void WriteLogLine(const char* text) override;
  bool LogOpen() override { return log_ != nullptr; }
  void ShowError(const ScanError& error) override;
  void OnCaptureEnded(const std::vector<AdapterStats>& stats) override;

  // Read once the worker has ended.
  std::size_t DevicesFound() const { return devicesFound_; }
  const std::vector<AdapterStats>& Stats() const { return stats_; }
  bool OutputFailed() const { return out_.Failed(); }
  int OutputError() const { return out_.Error(); }

 private:
  std::vector<std::string> adapters_;
  bool json_;
  ActivityLog* log_;
  CaptureSetup setup_;
  OutputBuffer out_{1};
  std::size_t devicesFound_ = 0;
  bool stopRaised_ = false;
  std::vector<AdapterStats> stats_;
};

}  // namespace quillan::cli
