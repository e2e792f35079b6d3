#include "cli_scan_host.h"

#include <signal.h>
#include <unistd.h>

#include "device_line.h"
#include "messages.h"
#include "time_text.h"

namespace quillan::cli {

void CliScanHost::ReportDevice(const PacketSummary& record) {
  ReportDeviceFrom(-1, record);
}

void CliScanHost::ReportDeviceFrom(int slot, const PacketSummary& record) {
  const char* adapter =
      slot >= 0 && slot < kMaxAdapters ? Slots()[slot].c_str() : "";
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

void CliScanHost::WriteLogLine(const char* text) {
  if (log_ != nullptr) log_->WriteLogLine(text);
}

void CliScanHost::ShowError(const ScanError& error) {
  std::string text = ScanErrorText(error);
  if (error.kind == ScanError::Kind::kTooManyAdapters)
    text += " (" + error.adapter + " is not scanned)";
  else if (!error.detail.empty())
    text += " (" + error.detail + ")";
  PrintMessage(text);
}

void CliScanHost::OnCaptureEnded(const std::vector<AdapterStats>& stats) {
  stats_ = stats;
}

}  // namespace quillan::cli
