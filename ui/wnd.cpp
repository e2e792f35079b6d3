/*
 * Offers small calls on a window and its child controls through m_hWnd, which must be set first.
 * The child methods look their control up by id each time, so no child handle is kept or can go
 * stale. Text is read through TextOf, which yields an empty string for a missing control.
 */
#include "wnd.h"

namespace quillan {

namespace {
std::string TextOf(HWND window) {
  if (window == nullptr) return {};
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int got = GetWindowTextA(window, text.data(), length + 1);
  // The reported length may be too large, so the string is cut to what was copied, which also
  // drops the NUL.
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}
}  // namespace

// Only the wrapper lets go: the window lives on and the caller gets its handle.
HWND CWnd::Detach() {
  HWND window = m_hWnd;
  m_hWnd = nullptr;
  return window;
}

LRESULT CWnd::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
  return SendMessageA(m_hWnd, message, wParam, lParam);
}

RECT CWnd::ClientRect() const {
  // Zeroed first, so a failed call yields an empty rectangle.
  RECT r{};
  GetClientRect(m_hWnd, &r);
  return r;
}

void CWnd::Move(int x, int y, int width, int height, bool repaint) const {
  MoveWindow(m_hWnd, x, y, width, height, repaint ? TRUE : FALSE);
}

HWND CWnd::Item(int id) const { return GetDlgItem(m_hWnd, id); }

std::string CWnd::GetItemText(int id) const { return TextOf(Item(id)); }

void CWnd::SetItemText(int id, const char* text) const { SetDlgItemTextA(m_hWnd, id, text); }

void CWnd::EnableItem(int id, bool enable) const {
  EnableWindow(Item(id), enable ? TRUE : FALSE);
}

void CWnd::ShowItem(int id, int command) const { ShowWindow(Item(id), command); }

bool CWnd::IsItemChecked(int id) const {
  // An indeterminate box (2) counts as checked; a missing control gives 0, unchecked.
  return SendDlgItemMessageA(m_hWnd, id, BM_GETCHECK, 0, 0) != 0;
}

void CWnd::CheckItem(int id, bool checked) const {
  SendDlgItemMessageA(m_hWnd, id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace quillan
