// A list-view control in report view.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "wnd.h"

namespace quillan {

class CListCtrl : public CWnd {
 public:
  DWORD SetExtendedStyle(DWORD styles) const;
  // `format` is LVCFMT_LEFT, LVCFMT_CENTER or LVCFMT_RIGHT; width in pixels.
  int InsertColumn(int column, const char* heading, int format, int width) const;

  // Inserts a row with `text` in column 0 at `row`; a position past the last
  // row appends. Returns the new row's index, or -1.
  int InsertItem(int row, const char* text) const;
  bool SetItemText(int row, int column, const char* text) const;
  std::string GetItemText(int row, int column) const;
  bool DeleteAllItems() const;

  int GetItemCount() const;
  UINT GetSelectedCount() const;
  // The row's state bits among `mask` (LVIS_SELECTED, LVIS_FOCUSED, ...).
  UINT GetItemState(int row, UINT mask) const;
  bool SetItemState(int row, UINT state, UINT mask) const;
};

}  // namespace quillan
