#include "cli_scan_sink.h"

#include <signal.h>
#include <unistd.h>

#include "device_line.h"
#include "messages.h"
#include "time_text.h"

namespace quillan::cli {

void CliScanSink::DeviceFound(int slot, const PacketSummary& record) {
  const char* adapter = slot >= 0 && static_cast<std::size_t>(slot) < adapters_.size()
                            ? adapters_[slot].c_str()
                            : "";
  char foundAt[kTimeTextBytes] = "";
  if (json_) WriteTimeNow(foundAt);
  WriteDeviceLine(out_, record, adapter, foundAt, json_);
  // Each device is shown as soon as it is found, also through a pipe.
  // Once nobody reads the output any more, the scan ends the way a stop
  // signal ends it, so the log still gets every entry up to then.
  if (!out_.Flush() && !stopRaised_) {
    stopRaised_ = true;
    kill(getpid(), SIGTERM);
  }
  ++devicesFound_;
}

void CliScanSink::LogLine(const char* text) {
  if (log_ != nullptr) log_->WriteLogLine(text);
}

void CliScanSink::Error(const ScanError& error) {
  std::string text = ScanErrorText(error);
  if (error.kind == ScanError::Kind::kTooManyAdapters)
    text += " (" + error.adapter + " is not scanned)";
  else if (!error.detail.empty())
    text += " (" + error.detail + ")";
  PrintMessage(text);
}

void CliScanSink::AdapterLost(int, const std::string& adapter, const std::string& error) {
  PrintMessage("lost " + adapter + ": " + (error.empty() ? "the capture failed" : error));
  if (--openCount_ > 0) return;
  PrintMessage(named_ ? "every adapter named with -i is gone; waiting for them to come back"
                      : "no adapter left to scan; waiting for adapters to appear");
}

void CliScanSink::AdapterBack(int, const std::string& adapter) {
  ++openCount_;
  PrintMessage(adapter + " is back; scanning it again");
}

void CliScanSink::AdapterOpened(int slot, const std::string& adapter) {
  if (static_cast<std::size_t>(slot) >= adapters_.size()) adapters_.resize(slot + 1);
  adapters_[slot] = adapter;
  ++openCount_;
  PrintMessage("using " + adapter + " (appeared during the scan)");
}

void CliScanSink::Ended(const std::vector<AdapterStats>& stats) { stats_ = stats; }

}  // namespace quillan::cli
