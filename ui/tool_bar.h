// A tool bar control (ToolbarWindow32) created as a child of a window.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include "wnd.h"

namespace quillan {

// The standard control ids of a frame's tool bar and status bar.
inline constexpr UINT kToolBarId = 59392;
inline constexpr UINT kStatusBarId = 59393;

class CToolBar : public CWnd {
 public:
  // `barStyle` holds the TBSTYLE_* bits, `style` the window styles
  // (WS_CHILD, WS_VISIBLE, CCS_*).
  bool CreateEx(const CWnd& parent, DWORD barStyle, DWORD style, UINT id);
  // Loads the buttons from the tool-bar resource `resourceId` (RT_TOOLBAR
  // with its bitmap). Returns false, leaving the bar empty, when the program
  // carries no such resource.
  bool LoadToolBar(UINT resourceId) const;
  int ButtonCount() const;
  void EnableButton(UINT commandId, bool enable) const;
};

}  // namespace quillan
