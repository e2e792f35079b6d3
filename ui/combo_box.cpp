/*
 * Wraps combo box messages as methods; an entry's text takes two messages, one for its length and
 * one for its characters.
 */
#include "combo_box.h"

namespace quillan {

int CComboBox::AddString(const char* text) const {
  return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
}

int CComboBox::GetCurSel() const { return static_cast<int>(Send(CB_GETCURSEL)); }

std::string CComboBox::GetLBText(int index) const {
  const auto length = Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
  if (length == CB_ERR) return {};
  // The extra char holds the terminator that CB_GETLBTEXT writes; the resize drops it.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const auto got = Send(CB_GETLBTEXT, static_cast<WPARAM>(index),
                        reinterpret_cast<LPARAM>(text.data()));
  text.resize(got == CB_ERR ? 0 : static_cast<std::size_t>(got));
  return text;
}

}  // namespace quillan
