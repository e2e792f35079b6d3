/*
 * Drives a status bar control through the handle that Create stores, so Create comes before the
 * other calls. SetPaneWidths divides the bar into panes, which are then addressed by zero-based
 * index. The control itself keeps the edges and texts.
 */
#include "status_bar.h"

#include "win_app.h"

namespace quillan {

bool CStatusBar::Create(const CWnd& parent, DWORD style, UINT id) {
  m_hWnd = CreateWindowExA(0, STATUSCLASSNAMEA, nullptr, style, 0, 0, 0, 0, parent.m_hWnd,
                           reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                           ResourceInstance(), nullptr);
  return m_hWnd != nullptr;
}

bool CStatusBar::SetPaneWidths(const std::vector<int>& widths) const {
  // The control wants each pane's right edge.
  std::vector<int> edges;
  // Widths 100, 50, 80 give the edges 100, 150, 230.
  int right = 0;
  for (int w : widths) edges.push_back(right += w);
  return Send(SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data())) != 0;
}

int CStatusBar::PaneCount() const { return static_cast<int>(Send(SB_GETPARTS)); }

bool CStatusBar::SetPaneText(int pane, const char* text) const {
  const bool ok = Send(SB_SETTEXTA, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text)) != 0;
  // Paints now instead of at the next WM_PAINT, so the text shows even while this thread stays
  // busy.
  UpdateWindow(m_hWnd);
  return ok;
}

std::string CStatusBar::GetPaneText(int pane) const {
  // The low word is the length, the high word the drawing type. The buffer's extra byte takes the
  // NUL.
  const auto length = LOWORD(Send(SB_GETTEXTLENGTHA, static_cast<WPARAM>(pane)));
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  Send(SB_GETTEXTA, static_cast<WPARAM>(pane), reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return text;
}

}  // namespace quillan
