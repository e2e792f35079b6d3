// The tests' scan sink: keeps every report, log entry and error for the test
// to look at; and one scan on it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "identify_model.h"
#include "scan_session.h"

namespace quillan::test {

struct DeviceReport {
  std::string mac;
  std::string model;
  std::string ip;
  int slot;
  std::chrono::steady_clock::time_point when;
  // The record's counters and gate mark when it was reported.
  std::string id;
  std::string totalPacket;
  bool filtered;
  // The device and where it was found.
  bool operator==(const DeviceReport& o) const {
    return mac == o.mac && model == o.model && ip == o.ip && slot == o.slot;
  }
};

class RecordingSink : public ScanSink {
 public:
  // `adapters`: what ScanThread scans.
  explicit RecordingSink(std::vector<std::string> adapters = {})
      : adapters_(std::move(adapters)) {}

  const std::vector<std::string>& Adapters() const { return adapters_; }
  void DeviceFound(int slot, const PacketSummary& record, const FrameSender&) override {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      reports_.push_back({record.srcMac, IdentifyModel(record.srcMac), record.srcIp, slot,
                          std::chrono::steady_clock::now(), record.id, record.totalPacket,
                          record.filtered != 0});
    }
    changed_.notify_all();
  }
  void LogLine(const char* text) override {
    std::lock_guard<std::mutex> hold(mutex_);
    log_.emplace_back(text);
  }
  void Error(const ScanError& error) override {
    std::lock_guard<std::mutex> hold(mutex_);
    errors_.push_back(error);
  }
  // Adapters that a following scan lost, got back or opened, as
  // "lost SLOT NAME", "back SLOT NAME", "opened SLOT NAME"; the errors apart.
  void AdapterLost(int slot, const std::string& adapter, const std::string& error) override {
    Event("lost " + std::to_string(slot) + " " + adapter);
    std::lock_guard<std::mutex> hold(mutex_);
    lostErrors_.push_back(error);
  }
  void AdapterBack(int slot, const std::string& adapter) override {
    Event("back " + std::to_string(slot) + " " + adapter);
  }
  void AdapterOpened(int slot, const std::string& adapter) override {
    Event("opened " + std::to_string(slot) + " " + adapter);
  }
  bool WaitForEvents(std::size_t count,
                     std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, limit, [&] { return events_.size() >= count; });
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  std::vector<std::string> LostErrors() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return lostErrors_;
  }

  // Called as soon as the worker has left its capture loop, before it closes
  // the capture handles.
  void Ended(const std::vector<AdapterStats>& stats) override {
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
  // The program's message for each error.
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> texts;
    for (const ScanError& e : Errors()) texts.push_back(ScanErrorText(e));
    return texts;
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
  void Event(const std::string& text) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(text);
    }
    changed_.notify_all();
  }

  std::vector<std::string> adapters_;
  std::vector<std::string> events_;
  std::vector<std::string> lostErrors_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<DeviceReport> reports_;
  std::vector<std::string> log_;
  std::vector<ScanError> errors_;
  std::vector<AdapterStats> stats_;
  std::chrono::steady_clock::time_point captureEnded_{};
};

// One scan of the sink's adapters, started by the constructor; ending the
// object stops the scan and waits for the worker.
class ScanThread {
 public:
  explicit ScanThread(RecordingSink& sink, ScanStart start = {}) : session_(sink) {
    start.adapters = sink.Adapters();
    result_ = session_.Start(std::move(start));
  }
  ScanSession::StartResult Result() const { return result_; }
  // True when capturing, false when the worker gave up.
  bool Capturing() const { return result_ == ScanSession::StartResult::kCapturing; }
  void Stop() {
    session_.RequestStop();
    session_.WaitEnded();
  }
  ScanSession& Session() { return session_; }

 private:
  ScanSession session_;
  ScanSession::StartResult result_;
};

}  // namespace quillan::test
