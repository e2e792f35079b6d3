// The scan worker's host on Windows: the main window's shared state, with the
// mechanisms the window and the worker agree on (m_lock around the stop flag,
// the named start event, SendMessageTimeoutA for reports, message boxes
// without an owner for failures).
#pragma once

#include "scan_host.h"

namespace quillan {

class CMarlinDlg;

inline constexpr unsigned kReportTimeoutMs = 1000;
inline constexpr char kWorkerErrorCaption[] = "Error";

class MarlinScanHost : public ScanHost {
 public:
  explicit MarlinScanHost(CMarlinDlg& window) : window_(window) {}

  AdapterSlots& Slots() override;
  const FilterSettings& Filter() override;
  bool StopRequested() override;
  void SetStopRequested(bool value) override;
  void SignalStarted() override;
  void ReportDevice(const PacketSummary& record) override;
  void WriteLogLine(const char* text) override;
  void ShowError(const ScanError& error) override;

 private:
  CMarlinDlg& window_;
};

// The worker thread's procedure; `window` is the main window.
unsigned __stdcall ScanThread(void* window);

}  // namespace quillan
