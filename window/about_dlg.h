// The About box: template 100, no behaviour of its own.
#pragma once

#include "dialog.h"
#include "resource.h"

namespace quillan {

class CAboutDlg : public CDialog {
 public:
  CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
};

}  // namespace quillan
