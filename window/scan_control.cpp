// Starting and stopping the scan, and the ways out of the window.
#include "marlin_dlg.h"

namespace quillan {

namespace {
bool IsWayOutCommand(UINT id) { return id == IDCANCEL || id == ID_CLOSE_LOG; }

// Dialogs and boxes of this thread other than the main window, also those
// not shown yet (a modal dialog shows itself only once its queue is empty).
BOOL CALLBACK CloseModalWindow(HWND window, LPARAM mainWindow) {
  char className[16] = "";
  GetClassNameA(window, className, sizeof className);
  if (window != reinterpret_cast<HWND>(mainWindow) && lstrcmpA(className, "#32770") == 0)
    PostMessageA(window, WM_CLOSE, 0, 0);
  return TRUE;
}
}  // namespace

bool CMarlinDlg::Refused(UINT message, WPARAM wParam, LPARAM lParam) const {
  switch (message) {
    case WM_COMMAND: {
      const UINT id = LOWORD(wParam);
      if (HIWORD(wParam) > 1 && lParam != 0) return false;  // a control's notification
      if (IsWayOutCommand(id) || id == IDOK) return false;
      if (m_closing) return true;
      // A stop only sets the flag; everything else would nest.
      return Reentered() && id != ID_STOP_SCAN;
    }
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) return false;
      return m_closing || m_session.Waiting() ||
             (m_modalRuns > 0 && (wParam & 0xFFF0) == IDM_ABOUTBOX);
    case WM_NOTIFY:
      // The right-click menu runs a menu loop of its own.
      return (m_closing || Reentered()) &&
             reinterpret_cast<const NMHDR*>(lParam)->code == NM_RCLICK;
    default:
      return false;
  }
}

void CMarlinDlg::StopScan() {
  m_session.RequestStop();
  m_logFile.Flush();
  m_scanState = kScanIdle;
  UpdateStatus();
}

void CMarlinDlg::StartScan() {
  if (m_closing || Reentered()) return;
  if (m_session.Running()) {
    StopScan();
    // A report in flight is answered while we wait, so none is left pending
    // once the worker has ended.
    m_session.WaitEnded();
    if (m_closing) {
      RunPutOffWayOut();
      return;
    }
  }
  m_list.DeleteAllItems();
  m_reports.Settle();
  ScanStart start;
  start.filter = &m_filter;
  const ScanSession::StartResult started = m_session.Start(std::move(start));
  if (started != ScanSession::StartResult::kNoThread &&
      started != ScanSession::StartResult::kBusy)
    m_adapterNames = m_session.Slots();
  // Given up, or stopped while it started: the state stays as it was.
  if (started == ScanSession::StartResult::kCapturing && !m_closing) {
    m_scanState = kScanScanning;
    SetItemText(IDC_HIDDEN_EDIT, "");
    SetItemText(IDC_HIDDEN_EDIT2, "");
    UpdateStatus();
  }
  RunPutOffWayOut();
}

bool CMarlinDlg::BeginWayOut(UINT message, WPARAM wParam) {
  m_closing = true;
  if (!Reentered()) return true;
  if (m_putOffWayOut.message == 0) m_putOffWayOut = {message, wParam};
  // Asked now, the worker ends as soon as its start or its wait allows.
  m_session.RequestStop();
  EndModalRuns();
  return false;
}

void CMarlinDlg::RunPutOffWayOut() {
  if (Reentered() || m_putOffWayOut.message == 0 || m_hWnd == nullptr) return;
  const PutOffWayOut wayOut = m_putOffWayOut;
  m_putOffWayOut = {};
  PostMessageA(m_hWnd, wayOut.message, wayOut.wParam, 0);
}

void CMarlinDlg::EndModalRuns() {
  if (m_modalRuns == 0 || m_hWnd == nullptr) return;
  EndMenu();
  EnumThreadWindows(GetCurrentThreadId(), &CloseModalWindow, reinterpret_cast<LPARAM>(m_hWnd));
}

void CMarlinDlg::ShutDown() {
  // A close that arrives while the device list's popup is open (the popup's
  // loop handles it) would leave the popup, and so the dialog's modal run,
  // waiting for a choice in a window that has gone.
  if (m_hWnd != nullptr) EndMenu();
  m_closing = true;
  if (m_shutDown) return;
  if (m_hWnd != nullptr) {
    StopScan();
  } else {
    m_session.RequestStop();
  }
  m_session.WaitEnded();
  m_logFlusher.Stop();
  m_logFile.Close();
  m_shutDown = true;
}

void CMarlinDlg::OnStartScan() {
  WriteLogLine(kRefreshMarker);
  m_logFile.Flush();
  StartScan();
}

void CMarlinDlg::OnStopScan() { StopScan(); }

LRESULT CMarlinDlg::OnClose(WPARAM wParam, LPARAM lParam) {
  (void)wParam;
  (void)lParam;
  if (!BeginWayOut(WM_CLOSE, 0)) return 0;
  ShutDown();
  Default();  // the dialog's own close processing ends it through cancel
  return 0;
}

void CMarlinDlg::OnCancel() {
  if (!BeginWayOut(WM_COMMAND, IDCANCEL)) return;
  ShutDown();
  CDialog::OnCancel();
}

}  // namespace quillan
