// Starting and stopping the scan worker, and the ways out of the window.
#include "marlin_dlg.h"
#include "marlin_scan_host.h"

namespace quillan {

bool CMarlinDlg::StopRequested() {
  EnterCriticalSection(&m_lock);
  const bool value = m_stopRequested;
  LeaveCriticalSection(&m_lock);
  return value;
}

void CMarlinDlg::SetStopRequested(bool value) {
  EnterCriticalSection(&m_lock);
  m_stopRequested = value;
  LeaveCriticalSection(&m_lock);
}

void CMarlinDlg::StopScan() {
  SetStopRequested(true);
  m_scanState = kScanIdle;
  UpdateStatus();
}

void CMarlinDlg::EndWorker() {
  if (!m_worker.Exists()) return;
  if (m_worker.Running()) {
    StopScan();
    // A report in flight is answered while we wait, so none is left pending
    // once the worker has ended.
    WaitHandlingSentMessages(m_worker.Handle());
  }
  m_worker.Close();
}

void CMarlinDlg::StartScan() {
  EndWorker();
  m_list.DeleteAllItems();
  if (!m_worker.Begin(&ScanThread, this)) return;
  // The worker sends nothing before the event; answering sent messages here
  // only keeps the thread responsive to others (its error box included).
  WaitHandlingSentMessages(m_startEvent);
  if (StopRequested()) return;  // the worker gave up and told the user
  m_scanState = kScanScanning;
  SetItemText(IDC_HIDDEN_EDIT, "");
  SetItemText(IDC_HIDDEN_EDIT2, "");
  UpdateStatus();
}

void CMarlinDlg::ShutDown() {
  // A close that arrives while the device list's popup is open (the popup's
  // loop handles it) would leave the popup, and so the dialog's modal run,
  // waiting for a choice in a window that has gone.
  if (m_hWnd != nullptr) EndMenu();
  if (m_lockReady) {
    if (m_hWnd != nullptr) {
      StopScan();
    } else {
      SetStopRequested(true);
    }
    if (m_worker.Exists()) WaitHandlingSentMessages(m_worker.Handle());
    m_worker.Close();
    DeleteCriticalSection(&m_lock);
    m_lockReady = false;
  }
  m_logFile.Close();
}

void CMarlinDlg::OnStartScan() {
  WriteLogLine(kRefreshMarker);
  StartScan();
}

void CMarlinDlg::OnStopScan() { StopScan(); }

LRESULT CMarlinDlg::OnClose(WPARAM wParam, LPARAM lParam) {
  (void)wParam;
  (void)lParam;
  ShutDown();
  Default();  // the dialog's own close processing ends it through cancel
  return 0;
}

void CMarlinDlg::OnCancel() {
  ShutDown();
  CDialog::OnCancel();
}

}  // namespace quillan
