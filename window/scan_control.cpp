// Starting and stopping the scan, and the ways out of the window.
#include "marlin_dlg.h"

namespace quillan {

namespace {
bool IsWayOutCommand(UINT id) { return id == IDCANCEL || id == ID_CLOSE_LOG; }

WindowInput CommandInput(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (HIWORD(wParam) > 1 && lParam != 0) return WindowInput::kAlwaysTaken;  // a control's notification
  if (IsWayOutCommand(id) || id == IDOK) return WindowInput::kAlwaysTaken;
  return id == ID_STOP_SCAN ? WindowInput::kStopCommand : WindowInput::kCommand;
}

WindowInput SystemCommandInput(WPARAM wParam) {
  switch (wParam & 0xFFF0) {
    case SC_CLOSE:
      return WindowInput::kAlwaysTaken;
    case IDM_ABOUTBOX:
      return WindowInput::kAboutCommand;
    default:
      return WindowInput::kSystemCommand;
  }
}

WindowInput InputOf(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      return CommandInput(wParam, lParam);
    case WM_SYSCOMMAND:
      return SystemCommandInput(wParam);
    case WM_NOTIFY:
      return reinterpret_cast<const NMHDR*>(lParam)->code == NM_RCLICK ? WindowInput::kRightClick
                                                                        : WindowInput::kOther;
    default:
      return WindowInput::kOther;
  }
}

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
  return m_gate.Refuses(InputOf(message, wParam, lParam));
}

void CMarlinDlg::StopScan() {
  m_session.RequestStop();
  m_logFile.Flush();
  m_scanState = kScanIdle;
  UpdateStatus();
}

void CMarlinDlg::StartScan() {
  if (!m_gate.MayStartScan()) return;
  if (m_session.Running()) {
    StopScan();
    // A report in flight is answered while we wait, so none is left pending
    // once the worker has ended.
    m_session.WaitEnded();
    if (m_gate.Closing()) {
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
  if (started == ScanSession::StartResult::kCapturing && !m_gate.Closing()) {
    m_scanState = kScanScanning;
    SetItemText(IDC_HIDDEN_EDIT, "");
    SetItemText(IDC_HIDDEN_EDIT2, "");
    UpdateStatus();
  }
  RunPutOffWayOut();
}

bool CMarlinDlg::BeginWayOut(UINT message, WPARAM wParam) {
  if (m_gate.BeginWayOut({message, wParam})) return true;
  // Asked now, the worker ends as soon as its start or its wait allows.
  m_session.RequestStop();
  EndModalRuns();
  return false;
}

void CMarlinDlg::RunPutOffWayOut() {
  if (m_hWnd == nullptr) return;
  if (const std::optional<WayOut> wayOut = m_gate.TakePutOffWayOut())
    PostMessageA(m_hWnd, wayOut->message, static_cast<WPARAM>(wayOut->wParam), 0);
}

void CMarlinDlg::EndModalRuns() {
  if (m_gate.ModalRuns() == 0 || m_hWnd == nullptr) return;
  EndMenu();
  EnumThreadWindows(GetCurrentThreadId(), &CloseModalWindow, reinterpret_cast<LPARAM>(m_hWnd));
}

void CMarlinDlg::ShutDown() {
  // A close that arrives while the device list's popup is open (the popup's
  // loop handles it) would leave the popup, and so the dialog's modal run,
  // waiting for a choice in a window that has gone.
  if (m_hWnd != nullptr) EndMenu();
  if (!m_gate.BeginShutDown()) return;
  if (m_hWnd != nullptr) {
    StopScan();
  } else {
    m_session.RequestStop();
  }
  m_session.WaitEnded();
  m_logFlusher.Stop();
  m_logFile.Close();
  m_gate.FinishShutDown();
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
