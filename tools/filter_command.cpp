// Command 32806: the filter dialog on a copy of m_filter.
#include "filter_dlg.h"
#include "marlin_dlg.h"

namespace quillan {

void CMarlinDlg::OnFilterSettings() {
  CFilterDlg dialog(nullptr);
  FilterSettings working = LoadFilterSettings(m_filter);
  dialog.m_settings = &working;
  const INT_PTR result = dialog.DoModal();
  // The worker's gate may be reading m_filter right now.
  tools::CommitFilterSettings(static_cast<int>(result), working, m_filter);
}

}  // namespace quillan
