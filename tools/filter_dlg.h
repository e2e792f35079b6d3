// "Filter settings": edits a working copy of the main window's filter record.
// The caller points m_settings at the copy before DoModal and takes the copy
// back only when the dialog ends with IDOK.
#pragma once

#include "dialog.h"
#include "filter_settings.h"
#include "filter_form.h"
#include "message_map.h"

namespace quillan {

class CFilterDlg : public CDialog {
 public:
  explicit CFilterDlg(HWND parent = nullptr);

  FilterSettings* m_settings = nullptr;  // not owned

 protected:
  BOOL OnInitDialog() override;
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  static const MessageMap<CFilterDlg>::Entry kMessageMap[];

  void OnProtocolsNo();
  void OnProtocolsYes();
  void OnIpsNo();
  void OnIpsYes();
  void OnPortsNo();
  void OnPortsYes();
  void OnOkClicked();
  void OnCancelClicked();

  void ClickRadio(int buttonId);
  void EnableQualified(const tools::FilterRow& row, bool enable);
};

}  // namespace quillan
