// Where the main window's scans go: reports to the window with
// SendMessageTimeoutA (SMTO_BLOCK, 1000 ms), ARP entries to the activity log,
// failures in message boxes without an owner and with the caption "Error".
#pragma once

#include <windows.h>

#include "activity_log.h"
#include "device_report.h"
#include "scan_sink.h"

namespace quillan {

inline constexpr unsigned kReportTimeoutMs = 1000;
inline constexpr char kWorkerErrorCaption[] = "Error";

class MarlinScanSink : public ScanSink {
 public:
  MarlinScanSink(const HWND& window, UINT message, ActivityLog& log, DeviceReports& reports)
      : window_(window), message_(message), log_(log), reports_(reports) {}

  void DeviceFound(int slot, const PacketSummary& record, const FrameSender&) override;
  void LogLine(const char* text) override;
  void Error(const ScanError& error) override;
  // What the ended scan left in the log's memory goes to the file.
  void Ended(const std::vector<AdapterStats>& stats) override;

 private:
  const HWND& window_;  // the window's handle, set before its first scan
  UINT message_;
  ActivityLog& log_;
  DeviceReports& reports_;
};

}  // namespace quillan
