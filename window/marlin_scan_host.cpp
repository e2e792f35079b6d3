#include "marlin_scan_host.h"

#include "device_report.h"
#include "marlin_dlg.h"
#include "message_box.h"
#include "scan_worker.h"

namespace quillan {

AdapterSlots& MarlinScanHost::Slots() { return window_.Slots(); }

const FilterSettings& MarlinScanHost::Filter() { return window_.Filter(); }

bool MarlinScanHost::StopRequested() { return window_.StopRequested(); }

void MarlinScanHost::SetStopRequested(bool value) { window_.SetStopRequested(value); }

void MarlinScanHost::SignalStarted() { window_.SignalStarted(); }

void MarlinScanHost::ReportDevice(const PacketSummary& record) {
  PacketSummary* copy = NewDeviceReport(record);
  DWORD_PTR answer = 0;
  const LRESULT sent =
      SendMessageTimeoutA(window_.m_hWnd, WM_DEVICE_FOUND, reinterpret_cast<WPARAM>(copy), 0,
                          SMTO_BLOCK, kReportTimeoutMs, &answer);
  // A window that no longer exists never handles the message, so its
  // reference goes here too. Any other failure may have left the message
  // queued: the handler's reference stays (a leak at worst, never a read of
  // freed memory).
  if (sent == 0 && GetLastError() == ERROR_INVALID_WINDOW_HANDLE) ReleaseDeviceReport(copy);
  ReleaseDeviceReport(copy);
}

void MarlinScanHost::WriteLogLine(const char* text) { window_.WriteLogLine(text); }

void MarlinScanHost::ShowError(const ScanError& error) {
  ShowMessage(nullptr, ScanErrorText(error).c_str(), kWorkerErrorCaption);
}

unsigned __stdcall ScanThread(void* window) {
  MarlinScanHost host(*static_cast<CMarlinDlg*>(window));
  return ScanWorker(host);
}

}  // namespace quillan
