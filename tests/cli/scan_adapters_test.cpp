// The front end's choice of adapters from the engine's listing, on plain
// values: a listing and what opening each adapter would show.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "scan_adapters.h"

namespace quillan::cli {
namespace {

constexpr int kEthernet = 1;    // DLT_EN10MB
constexpr int kRawLinux = 113;  // DLT_LINUX_SLL, not Ethernet

AdapterProber Prober(std::map<std::string, AdapterProbe> probes) {
  return [probes](const std::string& name) {
    const auto found = probes.find(name);
    return found != probes.end() ? found->second : AdapterProbe{};
  };
}

const std::vector<ListedAdapter> kListed = {
    {"any", "Pseudo-device", true, false},
    {"eth0", "", true, true},
    {"eth1", "", false, true},
    {"nflog", "Linux netfilter log", true, false},
    {"tun0", "", true, true},
    {"eth2", "", true, true},
};
const AdapterProber kProbes = Prober({
    {"eth0", {AdapterProbe::Result::kOpened, kEthernet, {}}},
    {"tun0", {AdapterProbe::Result::kOpened, kRawLinux, {}}},
    {"eth2", {AdapterProbe::Result::kFailed, -1, "no such device"}},
});

TEST(ChooseAdapters, AutomaticallyEveryUpEthernetInterfaceWithTheReasonForEachOther) {
  const AdapterChoice choice = ChooseAdapters(kListed, {}, kProbes);
  EXPECT_TRUE(choice.error.empty()) << choice.error;
  EXPECT_EQ(std::vector<std::string>{"eth0"}, choice.use);
  std::vector<std::string> reasons;
  for (const AdapterVerdict& v : choice.verdicts) reasons.push_back(v.name + ": " + v.reason);
  EXPECT_EQ((std::vector<std::string>{"any: pseudo-device for all adapters", "eth0: ",
                                      "eth1: not up", "nflog: not a network interface",
                                      "tun0: not Ethernet (LINUX_SLL)",
                                      "eth2: cannot be opened (no such device)"}),
            reasons);
}

TEST(ChooseAdapters, NamedOnesMustBeListedAndCarryEthernet) {
  struct Case {
    std::vector<std::string> requested;
    std::vector<std::string> use;
    std::string error;
  };
  const Case cases[] = {
      // A named adapter that cannot be opened is left to the scan to report.
      {{"eth2", "eth0", "eth2"}, {"eth2", "eth0"}, ""},
      {{"eth9"}, {}, "no adapter named 'eth9'"},
      {{"tun0"}, {}, "adapter 'tun0' does not carry Ethernet frames (LINUX_SLL)"},
      {{"eth0", "any"}, {"eth0"},
       "'any' is libpcap's pseudo-device for all adapters, which carries no Ethernet "
       "frames; without -i every adapter is scanned"},
  };
  for (const Case& c : cases) {
    const AdapterChoice choice = ChooseAdapters(kListed, c.requested, kProbes);
    EXPECT_EQ(c.use, choice.use) << c.error;
    EXPECT_EQ(c.error, choice.error);
  }
}

TEST(ChooseAdapters, NoPermissionStopsTheChoiceWithTheCause) {
  const AdapterChoice choice = ChooseAdapters(
      {{"eth0", "", true, true}},
      {}, Prober({{"eth0", {AdapterProbe::Result::kPermissionDenied, -1, "Operation not permitted"}}}));
  EXPECT_EQ("no permission to capture on eth0: Operation not permitted (capturing needs root or "
            "the CAP_NET_RAW capability)",
            choice.error);
}

}  // namespace
}  // namespace quillan::cli
