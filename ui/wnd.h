// A window that this program did not create itself, seen through its handle.
// The wrapper never owns the window: dialogs destroy their controls.
#pragma once

#include <windows.h>

#include <string>

namespace quillan {

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND m_hWnd = nullptr;

  void Attach(HWND window) { m_hWnd = window; }
  HWND Detach();

  LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
  RECT ClientRect() const;
  void Move(int x, int y, int width, int height, bool repaint = true) const;

  // Children by control id.
  HWND Item(int id) const;
  std::string GetItemText(int id) const;
  void SetItemText(int id, const char* text) const;
  void EnableItem(int id, bool enable) const;
  void ShowItem(int id, int command) const;
  // Check boxes and radio buttons.
  bool IsItemChecked(int id) const;
  void CheckItem(int id, bool checked) const;
};

}  // namespace quillan
