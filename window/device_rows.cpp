// Rows of the device list from the worker's reports.
#include <cstdlib>

#include "device_report.h"
#include "identify_model.h"
#include "marlin_dlg.h"

namespace quillan {

LRESULT CMarlinDlg::OnDeviceFound(WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  const auto* record = reinterpret_cast<const PacketSummary*>(wParam);
  if (record->filtered == 0) {
    // The ID counter only grows during a scan, so id - 1 is never before
    // the last row: devices keep the order in which they were found.
    const int position = std::atoi(record->id) - 1;
    const int row = m_list.InsertItem(position < 0 ? 0 : position, "");
    if (row >= 0) {
      m_list.SetItemText(row, 2, record->srcIp);
      m_list.SetItemText(row, 0, record->srcMac);
      m_list.SetItemText(row, 1, IdentifyModel(record->srcMac));
    }
  }
  DeviceReports::Handled(record);
  return 0;
}

}  // namespace quillan
