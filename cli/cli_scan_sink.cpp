#include "cli_scan_sink.h"

#include <signal.h>
#include <unistd.h>

#include "device_line.h"
#include "messages.h"
#include "time_text.h"

namespace quillan::cli {

void CliScanSink::DeviceFound(int slot, const PacketSummary& record, const FrameSender& sender) {
  const char* adapter = adapters_.Name(slot);
  char foundAt[text::kTimeTextBytes] = "";
  if (json_) text::WriteTimeNow(foundAt);
  WriteDeviceLine(out_, record, sender.vlan, adapter, foundAt, json_);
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

void CliScanSink::Error(const ScanError& error) { PrintScanError(error); }

void PrintScanError(const ScanError& error) {
  std::string text = ScanErrorText(error);
  if (error.kind == ScanError::Kind::kTooManyAdapters)
    text += " (" + error.adapter + " is not scanned)";
  else if (!error.detail.empty())
    text += " (" + error.detail + ")";
  PrintMessage(text);
}

void CliScanSink::AdapterLost(int, const std::string& adapter, const std::string& error) {
  adapters_.Lost(adapter, error);
}

void CliScanSink::AdapterBack(int, const std::string& adapter) { adapters_.Back(adapter); }

void CliScanSink::AdapterOpened(int slot, const std::string& adapter) {
  adapters_.Opened(slot, adapter);
}

void CliScanSink::Ended(const std::vector<AdapterStats>& stats) { stats_ = stats; }

}  // namespace quillan::cli
