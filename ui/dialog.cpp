/*
 * Runs a modal dialog and routes its window messages to the C++ object. DoModal passes `this`
 * through WM_INITDIALOG, DialogProc stores it in the window, and later messages go through Handle
 * to the virtual OnWndMsg. Handle then turns the handler's answer into what the system expects
 * from a dialog procedure. Data exchange runs on opening and again on OK.
 */
#include "dialog.h"

#include "win_app.h"

namespace quillan {

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
  // The exchange also runs on OK, when the control is already bound; the test keeps that binding.
  if (control.m_hWnd == nullptr) control.Attach(dx->m_dialog.Item(id));
}

void DDX_Text(CDataExchange* dx, int id, std::string& value) {
  if (dx->m_bSaveAndValidate)
    value = dx->m_dialog.GetItemText(id);
  else
    dx->m_dialog.SetItemText(id, value.c_str());
}

INT_PTR CDialog::DoModal() {
  // As the platform does: without an owner of its own, the dialog is owned by
  // the application's main window, which stays disabled while it runs.
  HWND owner = m_parent;
  if (owner == nullptr) owner = DefaultModalOwner();
  if (owner == m_hWnd) owner = nullptr;
  return DialogBoxParamA(ResourceInstance(), MAKEINTRESOURCEA(m_templateId), owner,
                         &CDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

void CDialog::EndDialog(INT_PTR result) { ::EndDialog(m_hWnd, result); }

bool CDialog::UpdateData(bool saveAndValidate) {
  CDataExchange dx(*this, saveAndValidate);
  DoDataExchange(&dx);
  return !dx.m_failed;
}

BOOL CDialog::OnInitDialog() {
  UpdateData(false);
  return TRUE;
}

void CDialog::OnOK() {
  // A refused field leaves the dialog open.
  if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message != WM_COMMAND) return false;
  const UINT code = HIWORD(wParam);
  // Code 0 is a button click or menu command and 1 an accelerator; higher codes are control
  // notifications, which are not commands.
  if (code > 1) return false;
  switch (LOWORD(wParam)) {
    case IDOK:
      OnOK();
      result = 0;
      return true;
    case IDCANCEL:
      OnCancel();
      result = 0;
      return true;
    default:
      return m_app != nullptr && m_app->OnCmdMsg(wParam, lParam);
  }
}

INT_PTR CALLBACK CDialog::DialogProc(HWND window, UINT message, WPARAM wParam,
                                     LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CDialog*>(lParam);
    // Stored before OnInitDialog runs, because filling the controls can already send messages back
    // to this procedure.
    SetWindowLongPtrA(window, DWLP_USER, lParam);
    self->m_hWnd = window;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CDialog*>(GetWindowLongPtrA(window, DWLP_USER));
  if (self == nullptr) return FALSE;  // messages before WM_INITDIALOG
  const INT_PTR answer = self->Handle(message, wParam, lParam);
  // The last message a window gets: the object forgets the window only after its handlers have
  // seen it.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, DWLP_USER, 0);
    self->m_hWnd = nullptr;
  }
  return answer;
}

INT_PTR CDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  const bool outerDefault = m_wantDefault;  // handlers may nest (sent messages)
  m_wantDefault = false;
  LRESULT result = 0;
  const bool handled = OnWndMsg(message, wParam, lParam, result);
  const bool wantDefault = m_wantDefault;
  // Restores the outer message's request, so a Default() call made for a nested message affects
  // that one alone.
  m_wantDefault = outerDefault;
  if (!handled || wantDefault) return FALSE;
  switch (message) {
    // These return their result directly from the dialog procedure.
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN: case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: case WM_COMPAREITEM: case WM_VKEYTOITEM:
    case WM_CHARTOITEM: case WM_QUERYDRAGICON:
      return static_cast<INT_PTR>(result);
    default:
      // A dialog procedure's return value only says whether the message was handled; the result
      // itself travels through DWLP_MSGRESULT.
      SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, result);
      return TRUE;
  }
}

}  // namespace quillan
