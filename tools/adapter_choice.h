// The rules of the adapter dialog and its command, apart from the windows:
// which text stands for an adapter in the combo box, which adapter name a
// chosen text gives back, and when a new choice stops the running scan.
#pragma once

#include <string>

#include "pcap_api.h"
#include "resource.h"

namespace quillan::tools {

inline constexpr int kAdapterTemplate = IDD_SELECT_ADAPTER;
namespace adapter_ids {
inline constexpr int kChoice = IDC_ADAPTER_CHOICE;  // the combo box of descriptions
inline constexpr int kHiddenEdit = IDC_ADAPTER_HIDDEN_EDIT;
inline constexpr int kOk = IDC_ADAPTER_OK;
inline constexpr int kCheck = IDC_ADAPTER_CHECK;
inline constexpr int kHiddenCombo = IDC_ADAPTER_HIDDEN_COMBO;
}  // namespace adapter_ids
inline constexpr char kNoAdapterListText[] = "Could not get a list of network adapters";

// The text that stands for an adapter: its description, or, when the capture
// library gives none, its name, so the entry can still be told apart and
// chosen. Never null.
const char* AdapterShownText(const pcap_if_t& adapter);

// The name that a chosen entry gives back: the name of the last adapter in
// list order whose shown text equals `text`; `text` itself when none does.
std::string AdapterNameFor(const pcap_if_t* adapters, const std::string& text);

// The shown text of the last adapter whose shown text equals `text`, or null
// when none does (what the selection-cancel handler puts into its edit).
const char* MatchingShownText(const pcap_if_t* adapters, const std::string& text);

// The main window's memory of the adapter command.
struct AdapterChoiceMemory {
  int& firstAdapterChoice;
  std::string& lastAdapter;
};

// Steps of the adapter command after the dialog: slot 0 takes the chosen
// name (empty when the dialog was left without OK), the first use only
// remembers it, and a later choice that differs from the one before asks for
// the scan to stop. Returns true when the caller must stop the scan.
bool TakeAdapterChoice(const std::string& chosen, std::string& slot0,
                       AdapterChoiceMemory memory);

}  // namespace quillan::tools
