/*
 * Fills a combo box from the capture library's adapter list and turns the chosen text back into an
 * adapter name. The dialog owns the list from OnInitDialog until OK, WM_DESTROY or its destructor,
 * whichever comes first. m_result is written without a null test, so the caller must set it before
 * DoModal, and it changes only on an OK with a selection.
 */
#include "select_adapter_dlg.h"

#include "adapter_choice.h"
#include "message_box.h"

namespace quillan {

using namespace tools::adapter_ids;
using Map = MessageMap<CSelectAdapterDlg>;

const AdapterListing kCaptureLibraryListing = {&pcap_findalldevs, &pcap_freealldevs};

const Map::Entry CSelectAdapterDlg::kMessageMap[] = {
    Map::Control(BN_CLICKED, kOk, &CSelectAdapterDlg::OnOkClicked),
    Map::Control(CBN_SELENDCANCEL, kChoice, &CSelectAdapterDlg::OnSelEndCancel),
    Map::Control(CBN_SELCHANGE, kChoice, &CSelectAdapterDlg::OnSelChange),
    Map::Control(BN_CLICKED, kCheck, &CSelectAdapterDlg::OnCheckClicked),
    // Every way out (Enter, Escape, the close box) ends here; the handler
    // lets the system's own processing go on.
    Map::Message(WM_DESTROY, &CSelectAdapterDlg::OnDestroy),
};

CSelectAdapterDlg::CSelectAdapterDlg(HWND parent, const AdapterListing& listing)
    : CDialog(tools::kAdapterTemplate, parent), m_listing(listing) {}

CSelectAdapterDlg::~CSelectAdapterDlg() { ReleaseDevices(); }

bool CSelectAdapterDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam,
                                 LRESULT& result) {
  return DispatchMessageMap(*this, kMessageMap, message, wParam, lParam, result) ||
         CDialog::OnWndMsg(message, wParam, lParam, result);
}

void CSelectAdapterDlg::DoDataExchange(CDataExchange* dx) {
  CDialog::DoDataExchange(dx);
  DDX_Control(dx, kChoice, m_combo);
}

BOOL CSelectAdapterDlg::OnInitDialog() {
  const BOOL result = CDialog::OnInitDialog();
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  if (m_listing.find(&m_devices, errbuf) == -1) {
    // With a null list the loop below adds nothing and ReleaseDevices has nothing to free.
    m_devices = nullptr;
    ShowAppMessage(m_hWnd, tools::kNoAdapterListText);
  }
  for (const pcap_if_t* a = m_devices; a != nullptr; a = a->next)
    m_combo.AddString(tools::AdapterShownText(*a));
  return result;
}

void CSelectAdapterDlg::OnOkClicked() {
  const int selected = m_combo.GetCurSel();
  // Without a selection OK does nothing, and the dialog stays open.
  if (selected == CB_ERR) return;
  // The sorted box's indexes do not follow the list's order, so the entry is found again by its
  // text. That lookup walks m_devices and must come before the release.
  const std::string text = m_combo.GetLBText(selected);
  *m_result = tools::AdapterNameFor(m_devices, text);
  ReleaseDevices();
  CDialog::OnOK();
}

void CSelectAdapterDlg::OnSelEndCancel() {
  const int selected = m_combo.GetCurSel();
  if (selected == CB_ERR) return;
  const char* shown = tools::MatchingShownText(m_devices, m_combo.GetLBText(selected));
  if (shown != nullptr) SetItemText(kHiddenEdit, shown);
}

LRESULT CSelectAdapterDlg::OnDestroy(WPARAM, LPARAM) {
  ReleaseDevices();
  // DDX_Control binds only a wrapper whose m_hWnd is null, so the combo box is let go here for a
  // later run.
  m_combo.Detach();
  Default();
  return 0;
}

// Several ways out call this in turn; clearing the pointer makes the later calls do nothing, so a
// list is freed once.
void CSelectAdapterDlg::ReleaseDevices() {
  if (m_devices == nullptr) return;
  m_listing.release(m_devices);
  m_devices = nullptr;
}

}  // namespace quillan
