// Command 32814: the adapter dialog. The chosen name goes to slot 0 and a
// choice that differs from the one before stops the scan; it chooses nothing
// for the next scan, which, as every scan, lists every adapter again.
#include "adapter_choice.h"
#include "marlin_dlg.h"
#include "select_adapter_dlg.h"

namespace quillan {

void CMarlinDlg::OnAdapterSettings() {
  std::string chosen;
  {
    ModalRun run(*this);
    CSelectAdapterDlg dialog(nullptr);
    dialog.m_result = &chosen;
    dialog.DoModal();
    if (run.Closing()) return;
  }
  if (tools::TakeAdapterChoice(chosen, m_adapterNames[0],
                               {m_firstAdapterChoice, m_lastAdapter}))
    StopScan();
}

}  // namespace quillan
