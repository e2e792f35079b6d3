/*
 * Translates between a FilterSettings record and the filter dialog's controls without touching a
 * window. Tables of member pointers tie control ids to record flags, so the radio, opening and OK
 * rules share one description of the form. A record becomes a view on opening, clicks and the OK
 * input change a working copy, and CommitFilterSettings passes that copy to the shared record.
 */
#include "filter_form.h"

#include <cstdlib>
#include <cstring>

namespace quillan::tools {
namespace {

using namespace filter_ids;

constexpr int kProtocolControls[] = {kArp, kIcmp, kUdp, kTcp};
constexpr int kIpControls[] = {kIpAddress};
constexpr int kPortControls[] = {kPortEdit};

// InitialFilterForm picks these rows by index, so the order protocols, IPs, ports must stay.
const FilterRow kRows[] = {
    {kProtocolsYes, kProtocolsNo, &FilterSettings::allProtocols, kProtocolControls},
    {kIpsYes, kIpsNo, &FilterSettings::allIps, kIpControls},
    {kPortsYes, kPortsNo, &FilterSettings::allPorts, kPortControls},
};

// Screen order ARP, ICMP, UDP, TCP; the record keeps ICMP, TCP, UDP, ARP.
const ProtocolBox kBoxes[] = {
    {kArp, &FilterSettings::arp},
    {kIcmp, &FilterSettings::icmp},
    {kUdp, &FilterSettings::udp},
    {kTcp, &FilterSettings::tcp},
};

constexpr long kHighestPort = 65535;
constexpr std::size_t kLongestPortText = 5;

FilterFormView::Row ViewOf(const FilterRow& row, const FilterSettings& s) {
  const bool all = s.*row.all != 0;
  return {all ? row.yes : row.no, !all};
}

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  // Cuts the text to leave room for the terminator: with N = 4, "65535" is stored as "655".
  const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

}  // namespace

std::span<const FilterRow> FilterRows() { return kRows; }
std::span<const ProtocolBox> ProtocolBoxes() { return kBoxes; }

// Yes means no restriction, hence flag 1 and disabled controls; kPortsNo gives the ports row, 0
// and true.
RadioEffect RadioEffectOf(int buttonId) {
  for (const FilterRow& row : kRows) {
    if (buttonId == row.yes) return {&row, 1, false};
    if (buttonId == row.no) return {&row, 0, true};
  }
  return {nullptr, 0, false};
}

RadioEffect ApplyRadioClick(int buttonId, FilterSettings& working) {
  const RadioEffect effect = RadioEffectOf(buttonId);
  if (effect.row != nullptr) working.*effect.row->all = effect.value;
  return effect;
}

FilterFormView InitialFilterForm(const FilterSettings& s) {
  FilterFormView view{};
  view.protocols = ViewOf(kRows[0], s);
  view.ips = ViewOf(kRows[1], s);
  view.ports = ViewOf(kRows[2], s);
  // With every protocol on, the boxes are shown disabled and unticked,
  // whatever the record holds.
  for (std::size_t i = 0; i < std::size(kBoxes); ++i)
    view.boxChecked[i] = !s.allProtocols && s.*kBoxes[i].flag != 0;
  // These pointers lead into `s` itself, so the view must not outlive the record or be read after
  // its texts change.
  view.ipText = s.allIps ? nullptr : s.ipText;
  view.portText = s.allPorts ? nullptr : s.portText;
  return view;
}

// "65535" passes, "65536" fails by value, and "065535" fails by length although its value would
// fit.
bool PortTextAccepted(const std::string& text) {
  // The length is checked first, so atol only ever reads five characters.
  return text.size() <= kLongestPortText && std::atol(text.c_str()) <= kHighestPort;
}

FilterOkResult ApplyFilterForm(const FilterFormInput& in, FilterSettings& w) {
  // Under Yes only the row's own flag changes; the box flags keep their earlier values.
  if (in.protocolsYes) {
    w.allProtocols = 1;
  } else {
    w.allProtocols = 0;
    for (std::size_t i = 0; i < std::size(kBoxes); ++i)
      w.*kBoxes[i].flag = in.boxChecked[i] ? 1 : 0;
  }
  if (in.ipsYes) {
    w.allIps = 1;
  } else {
    w.allIps = 0;
    CopyText(w.ipText, in.ipText);
  }
  if (in.portsYes) {
    w.allPorts = 1;
    return FilterOkResult::kAccepted;
  }
  w.allPorts = 0;
  if (!PortTextAccepted(in.portText)) return FilterOkResult::kPortError;
  CopyText(w.portText, in.portText);
  return FilterOkResult::kAccepted;
}

bool CommitFilterSettings(int dialogResult, const FilterSettings& working,
                          FilterSettings& shared) {
  // Equal to IDOK. Cancel (2) and a dialog that could not be created (-1) leave `shared`
  // untouched.
  constexpr int kOk = 1;
  if (dialogResult != kOk) return false;
  StoreFilterSettings(shared, working);
  return true;
}

}  // namespace quillan::tools
