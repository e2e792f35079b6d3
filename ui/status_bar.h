// A status bar control (msctls_statusbar32) created as a child of a window.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "wnd.h"

namespace quillan {

class CStatusBar : public CWnd {
 public:
  // `style` holds the window and CCS_* styles.
  bool Create(const CWnd& parent, DWORD style, UINT id);
  // One pane per width, in pixels from the left edge of each pane.
  bool SetPaneWidths(const std::vector<int>& widths) const;
  int PaneCount() const;
  // Sets a pane's text and redraws the bar at once.
  bool SetPaneText(int pane, const char* text) const;
  std::string GetPaneText(int pane) const;
};

}  // namespace quillan
