// The main window: the device list, the scan state and its display, the state
// shared with the scan worker, the activity log and the command table through
// which every other feature is reached.
#pragma once

#include <windows.h>

#include <string>

#include "activity_log.h"
#include "dialog.h"
#include "filter_settings.h"
#include "list_ctrl.h"
#include "log_format.h"
#include "menu.h"
#include "message_map.h"
#include "resource.h"
#include "scan_host.h"
#include "status_bar.h"
#include "tool_bar.h"
#include "worker_thread.h"

namespace quillan {

// From the scan worker to the main window: one newly found device. WPARAM is
// the address of the record (see device_report.h), LPARAM 0.
inline constexpr UINT WM_DEVICE_FOUND = WM_USER + 85;

inline constexpr int kScanIdle = 0;
inline constexpr int kScanScanning = 1;

class CMarlinDlg : public CDialog {
 public:
  explicit CMarlinDlg(HWND parent = nullptr);
  ~CMarlinDlg() override;

  // The worker's side of the shared state (see MarlinScanHost). Each call of
  // StopRequested / SetStopRequested is one access under m_lock.
  AdapterSlots& Slots() { return m_adapterNames; }
  const FilterSettings& Filter() const { return m_filter; }
  bool StopRequested();
  void SetStopRequested(bool value);
  void SignalStarted() { SetEvent(m_startEvent); }
  // One time-stamped activity-log entry; nothing while the log is closed.
  // Safe from both threads.
  void WriteLogLine(const char* text) { m_logFile.WriteLogLine(text); }

  // Observers for tests and for the capture tools.
  int ScanState() const { return m_scanState; }
  const CListCtrl& DeviceList() const { return m_list; }
  const CStatusBar& StatusBar() const { return m_statusBar; }
  const CToolBar& ToolBar() const { return m_toolBar; }
  const CMenu& Menu() const { return m_menu; }
  const char* LogPath() const { return m_logPath; }
  bool LogOpen() const { return m_logFile.IsOpen(); }
  bool WorkerRunning() const { return m_worker.Running(); }
  HANDLE WorkerHandle() const { return m_worker.Handle(); }
  HICON Icon() const { return m_hIcon; }

  void StartScan();
  void StopScan();
  void UpdateStatus();

 protected:
  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  // Enter: the window does not end.
  void OnOK() override;
  // Esc and the default close processing: the worker ends first.
  void OnCancel() override;
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  static const MessageMap<CMarlinDlg>::Entry kMessageMap[];

  // Window and scan (marlin_dlg.cpp, scan_control.cpp).
  LRESULT OnSysCommand(WPARAM wParam, LPARAM lParam);
  LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
  LRESULT OnClose(WPARAM wParam, LPARAM lParam);
  void OnStartScan();
  void OnStopScan();
  void CreateBars();
  // Stops a running worker and waits for its end while answering its sends.
  void EndWorker();
  // Every way out: the worker ends, the lock goes, the log closes.
  void ShutDown();

  // Device rows (device_rows.cpp).
  LRESULT OnDeviceFound(WPARAM wParam, LPARAM lParam);

  // Activity log (activity_log_commands.cpp).
  void OpenLog();
  void OnCloseLog();

  // Device list commands (device_list_commands.cpp).
  void OnDeviceListRClick(NMHDR* header, LRESULT* result);
  void OnCopyIp();
  void OnClearRecords();
  void OnDeviceListItemChanged(NMHDR* header, LRESULT* result);
  void OnHiddenListItemChanged(NMHDR* header, LRESULT* result);

  // Capture tools: their bodies live in tools/ (see tools/pending_commands.cpp).
  void OnFilterSettings();
  void OnAdapterSettings();
  void OnOpenRecord();

  // Members, in this order.
  HICON m_hIcon;
  CListCtrl m_list;
  std::string m_editText;
  CToolBar m_toolBar;
  CStatusBar m_statusBar;
  int m_scanState = kScanIdle;
  CMenu m_menu;
  int m_firstAdapterChoice = 1;
  AdapterSlots m_adapterNames;
  char m_logPath[kLogPathBytes] = {};
  ActivityLog m_logFile;
  std::string m_lastAdapter;
  CWorkerThread m_worker;
  CRITICAL_SECTION m_lock;
  bool m_stopRequested = false;
  HANDLE m_startEvent = nullptr;
  FilterSettings m_filter = DefaultFilterSettings();
  std::string m_recordPath;

  bool m_lockReady = false;  // m_lock is initialised and not yet deleted
};

}  // namespace quillan
