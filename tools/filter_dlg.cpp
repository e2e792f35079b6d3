/*
 * Carries the filter record between a working copy and the dialog's controls, while the rules
 * themselves come from filter_form. Opening fills the controls from *m_settings, a radio click
 * writes its flag into the copy at once, and OK reads the boxes and texts back into it. m_settings
 * is used without a null test, so it must be set before DoModal. Because the copy changes before
 * OK is pressed, it counts only when DoModal returns IDOK.
 */
#include "filter_dlg.h"

#include <commctrl.h>

#include "message_box.h"

namespace quillan {

using namespace tools::filter_ids;
using Map = MessageMap<CFilterDlg>;

const Map::Entry CFilterDlg::kMessageMap[] = {
    Map::Control(BN_CLICKED, kProtocolsNo, &CFilterDlg::OnProtocolsNo),
    Map::Control(BN_CLICKED, kProtocolsYes, &CFilterDlg::OnProtocolsYes),
    Map::Control(BN_CLICKED, kIpsNo, &CFilterDlg::OnIpsNo),
    Map::Control(BN_CLICKED, kIpsYes, &CFilterDlg::OnIpsYes),
    Map::Control(BN_CLICKED, kPortsNo, &CFilterDlg::OnPortsNo),
    Map::Control(BN_CLICKED, kPortsYes, &CFilterDlg::OnPortsYes),
    Map::Control(BN_CLICKED, IDOK, &CFilterDlg::OnOkClicked),
    Map::Control(BN_CLICKED, IDCANCEL, &CFilterDlg::OnCancelClicked),
};

CFilterDlg::CFilterDlg(HWND parent) : CDialog(tools::kFilterTemplate, parent) {
  // The template's IP address control needs its window class registered.
  INITCOMMONCONTROLSEX classes{sizeof classes, ICC_INTERNET_CLASSES};
  InitCommonControlsEx(&classes);
}

// The map must come first: the base class answers IDOK and IDCANCEL too, and its OnOK would close
// the dialog without reading the controls into the record.
bool CFilterDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  return DispatchMessageMap(*this, kMessageMap, message, wParam, lParam, result) ||
         CDialog::OnWndMsg(message, wParam, lParam, result);
}

void CFilterDlg::EnableQualified(const tools::FilterRow& row, bool enable) {
  for (int id : row.qualified) EnableItem(id, enable);
}

BOOL CFilterDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  const tools::FilterFormView view = tools::InitialFilterForm(*m_settings);
  // Same order as FilterRows(), so that one index pairs a row's view with its controls.
  const tools::FilterFormView::Row* rows[] = {&view.protocols, &view.ips, &view.ports};
  for (std::size_t i = 0; i < tools::FilterRows().size(); ++i) {
    CheckItem(rows[i]->checked, true);
    EnableQualified(tools::FilterRows()[i], rows[i]->qualifiedEnabled);
  }
  for (std::size_t i = 0; i < tools::ProtocolBoxes().size(); ++i)
    if (view.boxChecked[i]) CheckItem(tools::ProtocolBoxes()[i].id, true);
  if (view.ipText != nullptr) SetItemText(kIpAddress, view.ipText);
  if (view.portText != nullptr) SetItemText(kPortEdit, view.portText);
  return TRUE;
}

void CFilterDlg::ClickRadio(int buttonId) {
  const tools::RadioEffect effect = tools::ApplyRadioClick(buttonId, *m_settings);
  if (effect.row != nullptr) EnableQualified(*effect.row, effect.enableQualified);
}

void CFilterDlg::OnProtocolsNo() { ClickRadio(kProtocolsNo); }
void CFilterDlg::OnProtocolsYes() { ClickRadio(kProtocolsYes); }
void CFilterDlg::OnIpsNo() { ClickRadio(kIpsNo); }
void CFilterDlg::OnIpsYes() { ClickRadio(kIpsYes); }
void CFilterDlg::OnPortsNo() { ClickRadio(kPortsNo); }
void CFilterDlg::OnPortsYes() { ClickRadio(kPortsYes); }

void CFilterDlg::OnOkClicked() {
  tools::FilterFormInput input;
  input.protocolsYes = IsItemChecked(kProtocolsYes);
  for (std::size_t i = 0; i < tools::ProtocolBoxes().size(); ++i)
    input.boxChecked[i] = IsItemChecked(tools::ProtocolBoxes()[i].id);
  input.ipsYes = IsItemChecked(kIpsYes);
  // A text is read only while its row is on No; under Yes, ApplyFilterForm leaves the stored text
  // alone.
  if (!input.ipsYes) input.ipText = GetItemText(kIpAddress);
  input.portsYes = IsItemChecked(kPortsYes);
  if (!input.portsYes) input.portText = GetItemText(kPortEdit);
  // A refused port keeps the dialog open for a correction, and the next OK writes the rows afresh
  // from the controls.
  if (tools::ApplyFilterForm(input, *m_settings) == tools::FilterOkResult::kPortError) {
    ShowAppMessage(m_hWnd, tools::kPortErrorText);
    return;
  }
  CDialog::OnOK();
}

void CFilterDlg::OnCancelClicked() { OnCancel(); }

}  // namespace quillan
