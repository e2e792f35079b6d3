// What the user can do with the rows of the device list.
#include <cstring>

#include "marlin_dlg.h"

namespace quillan {

namespace {
constexpr int kIpColumn = 2;
constexpr int kDeviceMenuPopup = 0;

// The clipboard gets `text` with its NUL as CF_TEXT; failures are silent.
void PutTextOnClipboard(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  const std::size_t bytes = text.size() + 1;
  if (HGLOBAL block = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, bytes)) {
    if (void* data = GlobalLock(block)) {
      std::memcpy(data, text.c_str(), bytes);
      GlobalUnlock(block);
      // From here on the clipboard owns the block.
      if (SetClipboardData(CF_TEXT, block) == nullptr) GlobalFree(block);
    } else {
      GlobalFree(block);
    }
  }
  CloseClipboard();
}
}  // namespace

void CMarlinDlg::OnDeviceListRClick(NMHDR* header, LRESULT* result) {
  *result = 0;
  if (reinterpret_cast<NMITEMACTIVATE*>(header)->iItem == -1) return;
  const DWORD position = GetMessagePos();
  const int x = static_cast<short>(LOWORD(position));
  const int y = static_cast<short>(HIWORD(position));
  CMenu menu;
  if (!menu.LoadMenu(IDR_MAIN_MENU)) return;
  if (HMENU popup = menu.GetSubMenu(kDeviceMenuPopup))
    TrackPopup(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, x, y, m_hWnd);
  // The menu is destroyed as `menu` goes, whether or not an item was chosen.
}

void CMarlinDlg::OnCopyIp() {
  if (m_list.GetSelectedCount() < 1) return;
  std::string text;
  for (int row = m_list.GetItemCount() - 1; row >= 0; --row)
    if (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)
      text = m_list.GetItemText(row, kIpColumn);
  PutTextOnClipboard(m_hWnd, text);
}

void CMarlinDlg::OnClearRecords() {
  m_list.DeleteAllItems();
  SetItemText(IDC_HIDDEN_EDIT, "");
  SetItemText(IDC_HIDDEN_EDIT2, "");
}

void CMarlinDlg::OnDeviceListItemChanged(NMHDR* header, LRESULT* result) {
  (void)header;
  (void)result;
}

void CMarlinDlg::OnHiddenListItemChanged(NMHDR* header, LRESULT* result) {
  (void)header;
  *result = 0;
}

}  // namespace quillan
