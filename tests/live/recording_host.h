// A worker host for tests: the Linux host's stop flag and start signal, with
// every report, log entry and error kept for the test to look at.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "identify_model.h"
#include "threaded_scan_host.h"

namespace quillan::test {

struct DeviceReport {
  std::string mac;
  std::string model;
  std::string ip;
  int slot;
  std::chrono::steady_clock::time_point when;
  bool operator==(const DeviceReport& o) const {
    return mac == o.mac && model == o.model && ip == o.ip && slot == o.slot;
  }
};

class RecordingHost : public cli::ThreadedScanHost {
 public:
  explicit RecordingHost(std::vector<std::string> adapters) : adapters_(std::move(adapters)) {}

  std::vector<std::string> ListAdapters() override { return adapters_; }
  void ReportDevice(const PacketSummary& record) override { ReportDeviceFrom(-1, record); }
  void ReportDeviceFrom(int slot, const PacketSummary& record) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      reports_.push_back({record.srcMac, IdentifyModel(record.srcMac), record.srcIp, slot,
                          std::chrono::steady_clock::now()});
    }
    changed_.notify_all();
  }
  void WriteLogLine(const char* text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    log_.emplace_back(text);
  }
  void ShowError(const ScanError& error) override {
    std::lock_guard<std::mutex> hold(mutex_);
    errors_.push_back(error);
  }
  // Called as soon as the worker has left its capture loop, before it closes
  // the capture handles.
  void OnCaptureEnded(const std::vector<AdapterStats>& stats) override {
    std::lock_guard<std::mutex> hold(mutex_);
    stats_ = stats;
    captureEnded_ = std::chrono::steady_clock::now();
  }

  // True once `count` devices have been reported, false after `limit`.
  bool WaitForReports(std::size_t count,
                      std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [&] { return reports_.size() >= count; });
  }

  std::vector<DeviceReport> Reports() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return reports_;
  }
  std::vector<std::string> Log() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
  }
  std::vector<ScanError> Errors() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return errors_;
  }
  std::vector<AdapterStats> Stats() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return stats_;
  }
  std::chrono::steady_clock::time_point CaptureEnded() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return captureEnded_;
  }

 private:
  std::vector<std::string> adapters_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DeviceReport> reports_;
  std::vector<std::string> log_;
  std::vector<ScanError> errors_;
  std::vector<AdapterStats> stats_;
  std::chrono::steady_clock::time_point captureEnded_{};
};

}  // namespace quillan::test
