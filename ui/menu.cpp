/*
 * Holds one menu handle and forwards to the system's functions, written with :: because the
 * members share their names. A popup from GetSubMenu dies with the loaded menu, so the CMenu must
 * outlive its display.
 */
#include "menu.h"

#include "win_app.h"

namespace quillan {

bool CMenu::LoadMenu(UINT id) {
  // A reload frees the old menu first, so a failed load leaves the handle null.
  DestroyMenu();
  m_hMenu = ::LoadMenuA(ResourceInstance(), MAKEINTRESOURCEA(id));
  return m_hMenu != nullptr;
}

void CMenu::DestroyMenu() {
  if (m_hMenu != nullptr) ::DestroyMenu(m_hMenu);
  m_hMenu = nullptr;
}

HMENU CMenu::GetSubMenu(int position) const { return ::GetSubMenu(m_hMenu, position); }

int CMenu::GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }

UINT CMenu::EnableMenuItem(UINT item, UINT flags) const {
  return static_cast<UINT>(::EnableMenuItem(m_hMenu, item, flags));
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
  return ::GetMenuState(m_hMenu, item, flags);
}

bool TrackPopup(HMENU popup, UINT flags, int x, int y, HWND owner) {
  return TrackPopupMenu(popup, flags, x, y, 0, owner, nullptr) != FALSE;
}

}  // namespace quillan
