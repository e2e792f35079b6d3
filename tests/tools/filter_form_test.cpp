/*
 * Exercises the logic behind the filter form without a window. A stored record is turned into what
 * the form shows, a radio click writes one flag, confirming the form writes its input into a
 * working record, and a commit copies that record over the shared one. The last two steps are
 * separate because a refused port leaves the working record half written, so the shared record may
 * change only through the commit. Most tests build a record, run one step and compare the fields,
 * or the whole record byte for byte.
 */
#include "filter_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quillan::tools {
namespace {

using namespace filter_ids;

// Takes the four protocol flags in record order, which is not the order of the boxes on screen.
// The address and port rows stay at their defaults.
FilterSettings Stored(std::uint8_t allProtocols, std::uint8_t icmp, std::uint8_t tcp,
                      std::uint8_t udp, std::uint8_t arp) {
  FilterSettings s = DefaultFilterSettings();
  s.allProtocols = allProtocols;
  s.icmp = icmp;
  s.tcp = tcp;
  s.udp = udp;
  s.arp = arp;
  return s;
}

TEST(FilterFormView, DefaultsShowYesEverywhereAndNothingToEdit) {
  const FilterFormView v = InitialFilterForm(DefaultFilterSettings());
  EXPECT_EQ(kProtocolsYes, v.protocols.checked);
  EXPECT_EQ(kIpsYes, v.ips.checked);
  EXPECT_EQ(kPortsYes, v.ports.checked);
  EXPECT_FALSE(v.protocols.qualifiedEnabled);
  EXPECT_FALSE(v.ips.qualifiedEnabled);
  EXPECT_FALSE(v.ports.qualifiedEnabled);
  for (bool checked : v.boxChecked) EXPECT_FALSE(checked);
  EXPECT_EQ(nullptr, v.ipText);
  EXPECT_EQ(nullptr, v.portText);
}

// The flags are chosen so that mixing up the two orders fails: TCP and ARP set gives true, false,
// false, true on screen, but false, true, false, true if the record order were copied.
TEST(FilterFormView, StoredFlagsTickTheBoxesInScreenOrder) {
  // Record order ICMP, TCP, UDP, ARP; screen order ARP, ICMP, UDP, TCP.
  const FilterFormView v = InitialFilterForm(Stored(0, 0, 1, 0, 1));
  EXPECT_EQ(kProtocolsNo, v.protocols.checked);
  EXPECT_TRUE(v.protocols.qualifiedEnabled);
  const bool want[4] = {true, false, false, true};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(want[i], v.boxChecked[i]) << ProtocolBoxes()[i].id;
}

// The stored flags survive behind "all protocols", but the view must not show them as ticked.
TEST(FilterFormView, AllProtocolsLeavesTheBoxesUntickedWhateverTheFlags) {
  const FilterFormView v = InitialFilterForm(Stored(1, 1, 1, 1, 1));
  for (bool checked : v.boxChecked) EXPECT_FALSE(checked);
}

TEST(FilterFormView, QualifiedTextsShowWhenTheirRowIsOnNo) {
  FilterSettings s = DefaultFilterSettings();
  s.allIps = 0;
  std::strcpy(s.ipText, "192.168.1.20");
  s.allPorts = 0;
  // The leading zeros must come back unchanged: the port is kept as text, not as a number.
  std::strcpy(s.portText, "00080");
  const FilterFormView v = InitialFilterForm(s);
  EXPECT_EQ(kIpsNo, v.ips.checked);
  EXPECT_EQ(kPortsNo, v.ports.checked);
  EXPECT_TRUE(v.ips.qualifiedEnabled);
  EXPECT_TRUE(v.ports.qualifiedEnabled);
  EXPECT_STREQ("192.168.1.20", v.ipText);
  EXPECT_STREQ("00080", v.portText);
}

struct RadioCase {
  int button;
  // A pointer to the member lets one loop check flags of three different rows.
  std::uint8_t FilterSettings::*flag;
  std::uint8_t value;
  bool enable;
  // Compared as a sequence, so the order of the controls in the row matters too.
  std::vector<int> controls;
};

TEST(FilterRadio, EachButtonWritesItsFlagAndSwitchesItsControls) {
  const RadioCase cases[] = {
      {kProtocolsYes, &FilterSettings::allProtocols, 1, false, {kArp, kIcmp, kUdp, kTcp}},
      {kProtocolsNo, &FilterSettings::allProtocols, 0, true, {kArp, kIcmp, kUdp, kTcp}},
      {kIpsYes, &FilterSettings::allIps, 1, false, {kIpAddress}},
      {kIpsNo, &FilterSettings::allIps, 0, true, {kIpAddress}},
      {kPortsYes, &FilterSettings::allPorts, 1, false, {kPortEdit}},
      {kPortsNo, &FilterSettings::allPorts, 0, true, {kPortEdit}},
  };
  for (const RadioCase& c : cases) {
    FilterSettings s{};
    // 0x55 is neither 0 nor 1, so a write of either value shows, both in the expected flag and in
    // a field that should have been left alone.
    std::memset(&s, 0x55, sizeof s);
    const FilterSettings before = s;
    const RadioEffect e = ApplyRadioClick(c.button, s);
    // Must stop the test here, because the row is dereferenced below.
    ASSERT_NE(nullptr, e.row) << c.button;
    EXPECT_EQ(c.value, s.*c.flag) << c.button;
    EXPECT_EQ(c.enable, e.enableQualified) << c.button;
    EXPECT_EQ(c.controls, std::vector<int>(e.row->qualified.begin(), e.row->qualified.end()))
        << c.button;
    // Nothing but the one flag changes.
    FilterSettings restored = s;
    // With the old flag put back, the whole record has to equal its earlier copy; a difference
    // means another byte was written.
    restored.*c.flag = before.*c.flag;
    EXPECT_EQ(0, std::memcmp(&restored, &before, sizeof s)) << c.button;
  }
}

// A check box and an unrelated id both yield a null row, which is how a caller tells that the
// click was not on one of the radios.
TEST(FilterRadio, OtherIdsAreNoRadio) {
  FilterSettings s = DefaultFilterSettings();
  EXPECT_EQ(nullptr, ApplyRadioClick(kArp, s).row);
  EXPECT_EQ(nullptr, ApplyRadioClick(1, s).row);
}

// A default input has all three rows on No, as the refused port test relies on. Starting from Yes
// lets a test switch a single row to No without the others taking part.
FilterFormInput AllYes() {
  FilterFormInput in;
  in.protocolsYes = in.ipsYes = in.portsYes = true;
  return in;
}

TEST(FilterOk, EveryCombinationOfBoxesSetsTheFourFlags) {
  for (int mask = 0; mask < 16; ++mask) {
    FilterFormInput in = AllYes();
    in.protocolsYes = false;
    // Bit i stands for box i on screen; mask 5, for example, ticks boxes 0 and 2, which are ARP
    // and UDP.
    for (int i = 0; i < 4; ++i) in.boxChecked[i] = (mask >> i) & 1;
    // All flags start at 1, so an unticked box has to write its 0 actively.
    FilterSettings w = Stored(1, 1, 1, 1, 1);
    ASSERT_EQ(FilterOkResult::kAccepted, ApplyFilterForm(in, w));
    EXPECT_EQ(0, w.allProtocols);
    // Screen order ARP, ICMP, UDP, TCP.
    EXPECT_EQ((mask >> 0) & 1, w.arp) << mask;
    EXPECT_EQ((mask >> 1) & 1, w.icmp) << mask;
    EXPECT_EQ((mask >> 2) & 1, w.udp) << mask;
    EXPECT_EQ((mask >> 3) & 1, w.tcp) << mask;
  }
}

TEST(FilterOk, AllProtocolsKeepsTheFourFlagsWhateverIsTicked) {
  FilterFormInput in = AllYes();
  for (bool& b : in.boxChecked) b = true;
  // Only TCP is stored while all boxes are ticked; copying the boxes would turn the other three
  // flags to 1.
  FilterSettings w = Stored(0, 0, 1, 0, 0);
  ASSERT_EQ(FilterOkResult::kAccepted, ApplyFilterForm(in, w));
  EXPECT_EQ(1, w.allProtocols);
  EXPECT_EQ(0, w.icmp);
  EXPECT_EQ(1, w.tcp);
  EXPECT_EQ(0, w.udp);
  EXPECT_EQ(0, w.arp);
}

struct PortCase {
  const char* text;
  bool accepted;
};

// Two limits apply, at most five characters and at most 65535. "000001" fails on length although
// its value is 1, "99999" fails on value although its length fits, and an empty text is accepted.
TEST(FilterOk, PortRules) {
  const PortCase cases[] = {
      {"65535", true}, {"65536", false}, {"123456", false}, {"000001", false},
      {"99999", false}, {"00080", true}, {"", true},        {"0", true},
  };
  for (const PortCase& c : cases) {
    EXPECT_EQ(c.accepted, PortTextAccepted(c.text)) << c.text;
    FilterFormInput in = AllYes();
    in.portsYes = false;
    in.portText = c.text;
    FilterSettings w = DefaultFilterSettings();
    std::strcpy(w.portText, "777");
    const FilterOkResult r = ApplyFilterForm(in, w);
    EXPECT_EQ(c.accepted ? FilterOkResult::kAccepted : FilterOkResult::kPortError, r) << c.text;
    // The row's flag is written even when its text is refused.
    EXPECT_EQ(0, w.allPorts) << c.text;
    // Stored as typed when accepted, untouched when refused.
    EXPECT_STREQ(c.accepted ? c.text : "777", w.portText) << c.text;
  }
}

// Rows are applied in the order protocols, addresses, ports, and nothing is rolled back when the
// port fails. A caller therefore has to pass a copy, not the shared record.
TEST(FilterOk, RefusedPortLeavesTheEarlierRowsWritten) {
  FilterFormInput in;
  in.boxChecked[0] = true;  // ARP
  in.ipText = "10.0.0.9";
  in.portText = "70000";
  FilterSettings w = DefaultFilterSettings();
  ASSERT_EQ(FilterOkResult::kPortError, ApplyFilterForm(in, w));
  EXPECT_EQ(0, w.allProtocols);
  EXPECT_EQ(1, w.arp);
  EXPECT_EQ(0, w.allIps);
  EXPECT_STREQ("10.0.0.9", w.ipText);
  EXPECT_STREQ("", w.portText);
}

TEST(FilterOk, YesRowsKeepTheirTexts) {
  FilterFormInput in = AllYes();
  in.ipText = "1.2.3.4";
  // Would be refused if the row were on No; a Yes row does not even check its text.
  in.portText = "not a port at all";
  FilterSettings w = DefaultFilterSettings();
  w.allIps = 0;
  std::strcpy(w.ipText, "10.1.1.1");
  w.allPorts = 0;
  std::strcpy(w.portText, "8080");
  ASSERT_EQ(FilterOkResult::kAccepted, ApplyFilterForm(in, w));
  EXPECT_EQ(1, w.allIps);
  EXPECT_EQ(1, w.allPorts);
  EXPECT_STREQ("10.1.1.1", w.ipText);
  EXPECT_STREQ("8080", w.portText);
}

// The input has 19 characters and the first 15 are kept. An overlong address is cut and still
// accepted, unlike an overlong port.
TEST(FilterOk, IpTextNeverOverrunsItsField) {
  FilterFormInput in = AllYes();
  in.ipsYes = false;
  in.ipText = "255.255.255.255.255";
  FilterSettings w = DefaultFilterSettings();
  ASSERT_EQ(FilterOkResult::kAccepted, ApplyFilterForm(in, w));
  EXPECT_STREQ("255.255.255.255", w.ipText);
}

TEST(FilterCommit, OnlyOkReplacesTheSharedRecord) {
  FilterSettings working = Stored(0, 0, 0, 0, 1);
  std::strcpy(working.portText, "80");
  // Any result other than 1 has to leave the shared record identical to the defaults, byte for
  // byte.
  for (int result : {2, 0, -1}) {
    FilterSettings shared = DefaultFilterSettings();
    EXPECT_FALSE(CommitFilterSettings(result, working, shared));
    const FilterSettings defaults = DefaultFilterSettings();
    EXPECT_EQ(0, std::memcmp(&shared, &defaults, sizeof shared)) << result;
  }
  FilterSettings shared = DefaultFilterSettings();
  EXPECT_TRUE(CommitFilterSettings(1, working, shared));
  EXPECT_EQ(0, std::memcmp(&shared, &working, sizeof shared));
}

}  // namespace
}  // namespace quillan::tools
