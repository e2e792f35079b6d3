// The activity log Quillan.log in the current directory.
#include "marlin_dlg.h"
#include "platform.h"

namespace quillan {

void CMarlinDlg::OpenLog() {
  char directory[kLogPathBytes] = "";
  const bool haveDirectory = CurrentDirectory(directory, sizeof directory);
  // A path that does not fit leaves the buffer empty and the log closed.
  if (!BuildLogPath(m_logPath, haveDirectory ? directory : nullptr, PathSeparator())) return;
  if (m_logFile.Open(m_logPath)) m_logFlusher.Start();
}

void CMarlinDlg::OnCloseLog() {
  if (!BeginWayOut(WM_COMMAND, ID_CLOSE_LOG)) return;
  ShutDown();
  CDialog::OnOK();
}

}  // namespace quillan
