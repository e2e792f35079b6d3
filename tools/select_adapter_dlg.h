// "Please select a network adapter": shows the adapters' descriptions in a
// sorted combo box and hands the chosen adapter's name back through m_result.
#pragma once

#include <string>

#include "combo_box.h"
#include "dialog.h"
#include "message_map.h"
#include "pcap_api.h"

namespace quillan {

// Where the dialog gets its adapter list from and gives it back to: the
// capture library itself, not the engine's copy of it (adapter_list.h). The
// dialog holds the library's list from its start until OK or its end and
// frees it then, and shows each entry as the library gives it (an empty
// description stays empty, an entry without a name is still listed); a copy
// made and freed at once, which drops entries without a name and shows the
// name for an empty description, would keep neither. Tests hand in a list of
// their own, because the real one never has two adapters sharing a
// description or one without a description, and its release cannot be
// observed.
struct AdapterListing {
  int (*find)(pcap_if_t** devices, char* errbuf);
  void (*release)(pcap_if_t* devices);
};
extern const AdapterListing kCaptureLibraryListing;

class CSelectAdapterDlg : public CDialog {
 public:
  explicit CSelectAdapterDlg(HWND parent = nullptr,
                             const AdapterListing& listing = kCaptureLibraryListing);
  ~CSelectAdapterDlg() override;

  std::string* m_result = nullptr;  // not owned

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

 private:
  static const MessageMap<CSelectAdapterDlg>::Entry kMessageMap[];

  void OnOkClicked();
  void OnSelEndCancel();
  void OnSelChange() {}
  void OnCheckClicked() {}
  LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);

  void ReleaseDevices();

  const AdapterListing& m_listing;
  pcap_if_t* m_devices = nullptr;
  CComboBox m_combo;
};

}  // namespace quillan
