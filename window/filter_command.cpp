// Command 32806: the filter dialog on a copy of m_filter.
#include "filter_dlg.h"
#include "marlin_dlg.h"

namespace quillan {

void CMarlinDlg::OnFilterSettings() {
  FilterSettings working = LoadFilterSettings(m_filter);
  INT_PTR result = IDCANCEL;
  {
    ModalRun run(*this);
    CFilterDlg dialog(nullptr);
    dialog.m_settings = &working;
    result = dialog.DoModal();
    if (run.Closing()) return;
  }
  // The worker's gate may be reading m_filter right now.
  tools::CommitFilterSettings(static_cast<int>(result), working, m_filter);
}

}  // namespace quillan
