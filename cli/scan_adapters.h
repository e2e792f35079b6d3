// Which adapters a live scan uses: the ones named on the command line, or
// every listed adapter that is up and carries Ethernet frames, at most 16.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "adapter_list.h"

namespace quillan::cli {

// What opening an adapter for a moment showed.
struct AdapterProbe {
  enum class Result { kOpened, kPermissionDenied, kFailed };
  Result result = Result::kFailed;
  int linkType = -1;   // with kOpened
  std::string detail;  // the capture library's reason otherwise
};
using AdapterProber = std::function<AdapterProbe(const std::string& name)>;

struct AdapterVerdict {
  std::string name;
  bool use = false;
  std::string reason;  // why it is skipped
};

struct AdapterChoice {
  std::vector<AdapterVerdict> verdicts;  // in the listing's order
  std::vector<std::string> use;          // the adapters to scan, in order
  std::string error;                     // non-empty: the scan cannot start
};

// Opens the adapter without promiscuous mode and closes it again.
AdapterProbe ProbeAdapter(const std::string& name);

// Whether an adapter that shows up during a scan of every adapter is one to
// open: by the same rules as the automatic choice (its link type is the
// scan's to check once it is open).
bool AdoptableLater(const ListedAdapter& adapter);

// `requested` empty: the automatic choice. Named adapters must be listed and,
// when they can be opened, carry Ethernet; one that cannot be opened is left
// to the scan, which reports it the program's way.
AdapterChoice ChooseAdapters(const std::vector<ListedAdapter>& listed,
                             const std::vector<std::string>& requested,
                             const AdapterProber& probe);

}  // namespace quillan::cli
