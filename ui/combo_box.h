// A combo box control.
#pragma once

#include <windows.h>

#include <string>

#include "wnd.h"

namespace quillan {

class CComboBox : public CWnd {
 public:
  // Adds an entry (a sorted box sorts it in); returns its index or CB_ERR.
  int AddString(const char* text) const;
  // The selected entry's index, or CB_ERR when none is selected.
  int GetCurSel() const;
  std::string GetLBText(int index) const;
};

}  // namespace quillan
