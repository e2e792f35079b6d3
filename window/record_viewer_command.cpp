// Command 32801: list the frames of a capture file in the device list.
#include "file_dialog.h"
#include "marlin_dlg.h"
#include "message_box.h"
#include "record_rows.h"

namespace quillan {

void CMarlinDlg::OnOpenRecord() {
  ModalRun run(*this);
  m_list.DeleteAllItems();
  CFileDialog dialog(true, nullptr, tools::kRecordInitialName, OFN_HIDEREADONLY,
                     tools::kRecordFilter, m_hWnd);
  // After a cancel the path is the initial name, which opens no file.
  dialog.DoModal();
  if (run.Closing()) return;
  m_recordPath = dialog.GetPathName();
  tools::RecordFile file;
  if (!file.Open(m_recordPath.c_str())) {
    ShowAppMessage(m_hWnd, tools::kCannotOpenRecordText);
    return;
  }
  ListRecordRows(m_list, file);
}

}  // namespace quillan
