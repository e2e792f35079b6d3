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
#include "log_flusher.h"
#include "log_format.h"
#include "menu.h"
#include "message_map.h"
#include "resource.h"
#include "device_report.h"
#include "marlin_scan_sink.h"
#include "reentry_gate.h"
#include "scan_session.h"
#include "status_bar.h"
#include "tool_bar.h"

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

  AdapterSlots& Slots() { return m_adapterNames; }
  const FilterSettings& Filter() const { return m_filter; }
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
  bool WorkerRunning() const { return m_session.Running(); }
  // Where the worker's results go (tests report through it as the worker does).
  ScanSink& Sink() { return m_sink; }
  // Report copies not yet freed.
  int LiveReports() const { return m_reports.Live(); }
  bool StartEventMade() const { return m_session.StartEventMade(); }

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
  // Every way out: the worker ends and the log closes.
  void ShutDown();

  // Messages from inside the window's own waits and modal runs, and the
  // ways out: the rules are m_gate's (reentry_gate.h).
  bool Refused(UINT message, WPARAM wParam, LPARAM lParam) const;
  // True when the way out `message`/`wParam` can go on now; otherwise it
  // is put off, the worker is asked to stop and open dialogs to end.
  bool BeginWayOut(UINT message, WPARAM wParam);
  void RunPutOffWayOut();
  void EndModalRuns();
  friend class ModalRun;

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

  // The capture tools' commands (filter_command.cpp, adapter_command.cpp,
  // record_viewer_command.cpp); their dialogs and rules are in tools/.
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
  LogFlusher m_logFlusher{m_logFile};
  std::string m_lastAdapter;
  DeviceReports m_reports;
  MarlinScanSink m_sink;
  // The worker with its stop flag and start event, which the session owns;
  // ends any running worker as it goes, before the members above.
  ScanSession m_session;
  FilterSettings m_filter = DefaultFilterSettings();
  std::string m_recordPath;

  ReentryGate m_gate{[this] { return m_session.Waiting(); }};
};

// A modal dialog or box run by one of the window's handlers, over the window.
class ModalRun {
 public:
  explicit ModalRun(CMarlinDlg& window) : window_(window) { window_.m_gate.EnterModalRun(); }
  ~ModalRun() {
    window_.m_gate.LeaveModalRun();
    window_.RunPutOffWayOut();
  }
  ModalRun(const ModalRun&) = delete;
  ModalRun& operator=(const ModalRun&) = delete;
  // True when the window has begun to close meanwhile.
  bool Closing() const { return window_.m_gate.Closing(); }

 private:
  CMarlinDlg& window_;
};

}  // namespace quillan
