/*
 * Runs the main dialog modally from InitInstance and returns FALSE once it has ended; meanwhile
 * the dialog has this object as its command target, whose own table answers ID_HELP.
 */
#include "marlin_app.h"

#include <commctrl.h>

#include "marlin_dlg.h"

namespace quillan {

const MessageMap<CMarlinApp>::Entry CMarlinApp::kMessageMap[] = {
    MessageMap<CMarlinApp>::Command(ID_HELP, &CMarlinApp::OnHelp),
};

bool CMarlinApp::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  return DispatchMessageMap(*this, kMessageMap, WM_COMMAND, wParam, lParam, result);
}

BOOL CMarlinApp::InitInstance() {
  InitCommonControls();
  {
    CMarlinDlg dialog;
    m_pMainWnd = &dialog;
    dialog.RouteCommandsTo(this);
    dialog.DoModal();
    m_pMainWnd = nullptr;
  }
  return FALSE;
}

}  // namespace quillan
