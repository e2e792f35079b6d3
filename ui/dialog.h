// A dialog box made from a template in the program's resources, run modally.
// The dialog object reaches its window procedure through the dialog's own
// data (DWLP_USER, set on WM_INITDIALOG), so no table of windows is kept.
#pragma once

#include <windows.h>

#include <string>

#include "wnd.h"

namespace quillan {

class CDialog;
class CWinApp;

// One run of a dialog's data exchange: into the controls, or back out of them.
class CDataExchange {
 public:
  CDataExchange(CDialog& dialog, bool saveAndValidate)
      : m_dialog(dialog), m_bSaveAndValidate(saveAndValidate) {}
  CDialog& m_dialog;
  const bool m_bSaveAndValidate;
  bool m_failed = false;  // a field refused its input
};

// Binds a control wrapper to the dialog's control `id`.
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// Exchanges the window text of control `id` with `value`.
void DDX_Text(CDataExchange* dx, int id, std::string& value);

class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, HWND parent = nullptr)
      : m_templateId(templateId), m_parent(parent) {}

  // Runs the dialog until EndDialog; returns its result, or -1 when the
  // dialog could not be created. Without a parent window the application's
  // main window owns the dialog and is disabled while it runs.
  INT_PTR DoModal();
  void EndDialog(INT_PTR result);

  // Runs DoDataExchange: controls to members (false) or members to controls'
  // values read back (true). Returns false when a field refused its input.
  bool UpdateData(bool saveAndValidate = true);

  // Commands that the dialog's own map leaves unhandled go on to `app`.
  void RouteCommandsTo(CWinApp* app) { m_app = app; }

  // The window procedure that every dialog runs; `lParam` of WM_INITDIALOG
  // is the dialog object.
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam);

 protected:
  // Base: the data exchange into the controls; TRUE lets the system set the
  // focus.
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CDataExchange* dx) { (void)dx; }
  // Base OK: data exchange out of the controls, then the end with IDOK.
  virtual void OnOK();
  // Base cancel: the end with IDCANCEL.
  virtual void OnCancel();

  // Every message after WM_INITDIALOG passes here. A derived class consults
  // its message map first and hands unmatched messages to its base class.
  // The base takes IDOK and IDCANCEL to OnOK and OnCancel. Returns true when
  // a handler took the message; `result` is then its result.
  virtual bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

  // Called from a handler: after the handler returns, the message also gets
  // the system's default dialog processing (as if no handler had taken it).
  void Default() { m_wantDefault = true; }

 private:
  INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);

  UINT m_templateId;
  HWND m_parent;
  CWinApp* m_app = nullptr;
  bool m_wantDefault = false;
};

}  // namespace quillan
