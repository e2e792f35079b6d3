/*
 * Picks the adapters for a scan by walking either the listing or the requested names and probing
 * candidates through the prober passed in. The automatic walk records a reason and moves on past
 * an unsuitable adapter; the named walk stops at the first one it must refuse. In both, a
 * non-empty error ends the choice early with the lists partly filled, so `use` counts only when
 * error is empty.
 */
#include "scan_adapters.h"

#include <algorithm>

#include "pcap_api.h"
#include "scan_sink.h"

namespace quillan::cli {
namespace {

constexpr char kAllAdaptersDevice[] = "any";

std::string LinkTypeName(int linkType) {
  const char* name = pcap_datalink_val_to_name(linkType);
  return name ? name : std::to_string(linkType);
}

std::string PermissionError(const std::string& name, const AdapterProbe& probe) {
  return "no permission to capture on " + name + ": " + probe.detail +
         " (capturing needs root or the CAP_NET_RAW capability)";
}

// Why an adapter cannot take part in the automatic choice; empty when it can.
// `error` is set when the scan cannot go on at all.
std::string AutomaticSkipReason(const ListedAdapter& a, const AdapterProber& probe,
                                std::string& error) {
  // The tests on the listing come first, so the prober runs only for adapters marked ethernet and
  // up, and the pseudo-device or a downed link is never opened.
  if (a.name == kAllAdaptersDevice) return "pseudo-device for all adapters";
  if (!a.ethernet) return "not a network interface";
  if (!a.up) return "not up";
  const AdapterProbe p = probe(a.name);
  switch (p.result) {
    case AdapterProbe::Result::kPermissionDenied:
      // Ends the whole choice: ChooseAutomatically sees the error and drops this verdict, so the
      // text returned here is not printed.
      error = PermissionError(a.name, p);
      return "no permission";
    case AdapterProbe::Result::kFailed:
      return "cannot be opened (" + p.detail + ")";
    case AdapterProbe::Result::kOpened:
      if (p.linkType != DLT_EN10MB) return "not Ethernet (" + LinkTypeName(p.linkType) + ")";
      return {};
  }
  return {};
}

AdapterChoice ChooseAutomatically(const std::vector<ListedAdapter>& listed,
                                  const AdapterProber& probe) {
  AdapterChoice choice;
  for (const ListedAdapter& a : listed) {
    AdapterVerdict v{a.name, false, AutomaticSkipReason(a, probe, choice.error)};
    if (!choice.error.empty()) return choice;
    // The cap applies after the probe, so an adapter past it is still opened but keeps its own
    // reason if unsuitable; with 16 in use, a seventeenth good one is skipped.
    if (v.reason.empty() && choice.use.size() >= static_cast<std::size_t>(kMaxAdapters))
      v.reason = "more than " + std::to_string(kMaxAdapters) + " adapters";
    v.use = v.reason.empty();
    if (v.use) choice.use.push_back(a.name);
    choice.verdicts.push_back(std::move(v));
  }
  return choice;
}

AdapterChoice ChooseNamed(const std::vector<ListedAdapter>& listed,
                          const std::vector<std::string>& requested,
                          const AdapterProber& probe) {
  AdapterChoice choice;
  for (const std::string& name : requested) {
    // A name given twice is probed and taken once: eth0, eth1, eth0 gives eth0, eth1.
    if (std::find(choice.use.begin(), choice.use.end(), name) != choice.use.end())
      continue;
    if (name == kAllAdaptersDevice) {
      choice.error = std::string("'") + kAllAdaptersDevice +
                     "' is libpcap's pseudo-device for all adapters, which carries no "
                     "Ethernet frames; without -i every adapter is scanned";
      return choice;
    }
    const bool known = std::any_of(listed.begin(), listed.end(),
                                   [&](const ListedAdapter& a) { return a.name == name; });
    if (!known) {
      choice.error = "no adapter named '" + name + "'";
      return choice;
    }
    const AdapterProbe p = probe(name);
    if (p.result == AdapterProbe::Result::kPermissionDenied) {
      choice.error = PermissionError(name, p);
      return choice;
    }
    // Without the kOpened test, a failed probe, whose linkType stays -1, would be refused as
    // non-Ethernet instead of being left to the scan.
    if (p.result == AdapterProbe::Result::kOpened && p.linkType != DLT_EN10MB) {
      choice.error = "adapter '" + name + "' does not carry Ethernet frames (" +
                     LinkTypeName(p.linkType) + ")";
      return choice;
    }
    choice.use.push_back(name);
    choice.verdicts.push_back({name, true, {}});
  }
  return choice;
}

}  // namespace

AdapterProbe ProbeAdapter(const std::string& name) {
  AdapterProbe probe;
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  pcap_t* handle = pcap_create(name.c_str(), errbuf);
  if (handle == nullptr) {
    probe.detail = errbuf;
    return probe;
  }
  const int status = pcap_activate(handle);
  // Positive statuses are libpcap warnings: the handle is active, so they count as opened.
  if (status < 0) {
    probe.result = status == PCAP_ERROR_PERM_DENIED
                       ? AdapterProbe::Result::kPermissionDenied
                       : AdapterProbe::Result::kFailed;
    // Copied before pcap_close, which frees the handle and the text with it.
    probe.detail = pcap_geterr(handle);
    if (probe.detail.empty()) probe.detail = pcap_statustostr(status);
  } else {
    probe.result = AdapterProbe::Result::kOpened;
    probe.linkType = pcap_datalink(handle);
  }
  pcap_close(handle);
  return probe;
}

// Repeats AutomaticSkipReason's first three tests without a probe, so the two must change
// together.
bool AdoptableLater(const ListedAdapter& adapter) {
  return adapter.name != kAllAdaptersDevice && adapter.ethernet && adapter.up;
}

AdapterChoice ChooseAdapters(const std::vector<ListedAdapter>& listed,
                             const std::vector<std::string>& requested,
                             const AdapterProber& probe) {
  return requested.empty() ? ChooseAutomatically(listed, probe)
                           : ChooseNamed(listed, requested, probe);
}

}  // namespace quillan::cli
