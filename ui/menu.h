// A menu handle, owned while it was loaded or made here.
#pragma once

#include <windows.h>

namespace quillan {

class CMenu {
 public:
  CMenu() = default;
  ~CMenu() { DestroyMenu(); }
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;

  HMENU m_hMenu = nullptr;

  // Loads menu resource `id` from the program's resources.
  bool LoadMenu(UINT id);
  void DestroyMenu();

  // The popup at `position`; it belongs to this menu, so it is not wrapped.
  HMENU GetSubMenu(int position) const;
  int GetMenuItemCount() const;
  // `flags` as for the system's EnableMenuItem (MF_BYPOSITION, MF_GRAYED...).
  UINT EnableMenuItem(UINT item, UINT flags) const;
  UINT GetMenuState(UINT item, UINT flags) const;
};

// Shows `popup` at screen point x, y with `owner` receiving the chosen
// command; returns when the popup has closed.
bool TrackPopup(HMENU popup, UINT flags, int x, int y, HWND owner);

}  // namespace quillan
