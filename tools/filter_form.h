// The rules of the "Filter settings" dialog, apart from its window: what the
// controls show for a record, what each radio button switches, and how the
// OK button turns the controls back into the record.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "filter_settings.h"
#include "resource.h"

namespace quillan::tools {

// Control ids of the filter dialog template.
namespace filter_ids {
inline constexpr int kPortEdit = IDC_FILTER_PORT;
inline constexpr int kProtocolsYes = IDC_FILTER_PROTOCOLS_YES;
inline constexpr int kProtocolsNo = IDC_FILTER_PROTOCOLS_NO;
inline constexpr int kArp = IDC_FILTER_ARP;
inline constexpr int kIcmp = IDC_FILTER_ICMP;
inline constexpr int kUdp = IDC_FILTER_UDP;
inline constexpr int kTcp = IDC_FILTER_TCP;
inline constexpr int kIpsYes = IDC_FILTER_IPS_YES;
inline constexpr int kIpsNo = IDC_FILTER_IPS_NO;
inline constexpr int kIpAddress = IDC_FILTER_IP;
inline constexpr int kPortsYes = IDC_FILTER_PORTS_YES;
inline constexpr int kPortsNo = IDC_FILTER_PORTS_NO;
}  // namespace filter_ids

inline constexpr int kFilterTemplate = IDD_FILTER;
inline constexpr char kPortErrorText[] = "Port error";

// One "all ...: Yes / No" row: its two radio buttons, the flag they write and
// the controls that only count while the row is on "No".
struct FilterRow {
  int yes;
  int no;
  std::uint8_t FilterSettings::*all;
  std::span<const int> qualified;
};
std::span<const FilterRow> FilterRows();

// A protocol check box and the flag it stands for, in screen order.
struct ProtocolBox {
  int id;
  std::uint8_t FilterSettings::*flag;
};
std::span<const ProtocolBox> ProtocolBoxes();

// What a radio click does: the flag it writes and whether the row's
// qualified controls become enabled.
struct RadioEffect {
  const FilterRow* row;  // null: the id is not one of the six radio buttons
  std::uint8_t value;
  bool enableQualified;
};
RadioEffect RadioEffectOf(int buttonId);

// Writes a radio click into the working copy and returns what it does to the
// controls.
RadioEffect ApplyRadioClick(int buttonId, FilterSettings& working);

// What the dialog shows when it opens with a record.
struct FilterFormView {
  struct Row {
    int checked;           // the radio button that is checked
    bool qualifiedEnabled;
  };
  Row protocols, ips, ports;
  bool boxChecked[4];      // per ProtocolBoxes(), in screen order
  const char* ipText;      // null: the control stays empty
  const char* portText;    // null: the edit stays empty
};
FilterFormView InitialFilterForm(const FilterSettings& settings);

// The controls as the OK handler reads them.
struct FilterFormInput {
  bool protocolsYes = false;
  bool boxChecked[4] = {};  // per ProtocolBoxes(), in screen order
  bool ipsYes = false;
  std::string ipText;
  bool portsYes = false;
  std::string portText;
};

enum class FilterOkResult { kAccepted, kPortError };

// True for a port text that the OK handler stores: at most five characters
// and, read as atol reads it, not above 65535. An empty text is accepted.
bool PortTextAccepted(const std::string& text);

// The OK handler's rules. The protocol and IP rows are written before the
// port is checked, so a refused port leaves them written in the working copy;
// the caller drops the copy on Cancel.
FilterOkResult ApplyFilterForm(const FilterFormInput& input, FilterSettings& working);

// The copy back of the filter command: the shared record takes the working
// copy only when the dialog ended with OK (1). The worker's gate may be
// reading the record meanwhile; the store is race-free and a frame sees
// either the old or the new flags.
bool CommitFilterSettings(int dialogResult, const FilterSettings& working,
                          FilterSettings& shared);

}  // namespace quillan::tools
