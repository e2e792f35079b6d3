/*
 * Wraps list-view messages as calls on the inherited m_hWnd, which must be set first. Nothing is
 * cached: a call is one synchronous Send, except that GetItemText may repeat its request with a
 * larger buffer. A row must be inserted before SetItemText can fill its further columns.
 */
#include "list_ctrl.h"

#include <vector>

namespace quillan {

// The zero mask in wParam makes the control replace the whole extended style; the result is the
// previous style.
DWORD CListCtrl::SetExtendedStyle(DWORD styles) const {
  return static_cast<DWORD>(Send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, styles));
}

int CListCtrl::InsertColumn(int column, const char* heading, int format, int width) const {
  LVCOLUMNA c{};
  c.mask = LVCF_FMT | LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
  c.fmt = format;
  c.cx = width;
  c.pszText = const_cast<char*>(heading);
  c.iSubItem = column;
  return static_cast<int>(Send(LVM_INSERTCOLUMNA, static_cast<WPARAM>(column),
                               reinterpret_cast<LPARAM>(&c)));
}

int CListCtrl::InsertItem(int row, const char* text) const {
  LVITEMA item{};
  item.mask = LVIF_TEXT;
  item.iItem = row;
  item.pszText = const_cast<char*>(text);
  return static_cast<int>(Send(LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

// LVM_SETITEMTEXTA takes the row from wParam, so iItem and mask stay zero.
bool CListCtrl::SetItemText(int row, int column, const char* text) const {
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = const_cast<char*>(text);
  return Send(LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) != 0;
}

std::string CListCtrl::GetItemText(int row, int column) const {
  // The control copies at most the buffer's size; grow until the text fits.
  for (std::size_t size = 64;; size *= 4) {
    std::vector<char> buffer(size, '\0');
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(size);
    const auto length = static_cast<std::size_t>(Send(
        LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)));
    // With 64 bytes a length of 62 surely fits, but 63 may be a cut text, so the next try uses
    // 256. At 1 MiB the text is returned even if cut.
    if (length + 1 < size || size >= (1u << 20)) return std::string(buffer.data());
  }
}

bool CListCtrl::DeleteAllItems() const { return Send(LVM_DELETEALLITEMS) != 0; }

int CListCtrl::GetItemCount() const { return static_cast<int>(Send(LVM_GETITEMCOUNT)); }

UINT CListCtrl::GetSelectedCount() const {
  return static_cast<UINT>(Send(LVM_GETSELECTEDCOUNT));
}

UINT CListCtrl::GetItemState(int row, UINT mask) const {
  return static_cast<UINT>(Send(LVM_GETITEMSTATE, static_cast<WPARAM>(row), mask));
}

// Only the bits in mask change; row -1 applies them to every row.
bool CListCtrl::SetItemState(int row, UINT state, UINT mask) const {
  LVITEMA item{};
  item.state = state;
  item.stateMask = mask;
  return Send(LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) != 0;
}

}  // namespace quillan
