// The "Filter settings" dialog under Wine, worked through its real controls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dialog_driver.h"
#include "filter_dlg.h"

namespace quillan {
namespace {

using namespace tools::filter_ids;
using namespace test;

// Must equal the dialog's title exactly, since WaitForWindow looks for this text.
constexpr char kCaption[] = "Filter settings";
// Message boxes without a title of their own carry the program's name.
constexpr char kProgram[] = "tools_dialog_tests";

// Runs the dialog on `settings` with `drive` working it once it is shown.
INT_PTR RunFilter(FilterSettings& settings, const std::function<void(HWND)>& drive) {
  // The dialog works on the caller's struct through this pointer, so a driver can read a handler's
  // change while the dialog is still open.
  CFilterDlg dialog;
  dialog.m_settings = &settings;
  return RunDriven([&] { return dialog.DoModal(); },
                   [&](DWORD ui) {
                     HWND d = WaitForWindow(ui, kCaption);
                     // A failure leaves only this lambda; RunDriven then cancels whatever is open,
                     // so DoModal still returns.
                     ASSERT_NE(nullptr, d);
                     drive(d);
                   });
}

// Compares every byte, including those behind a text's terminator. Two settings with equal strings
// but different leftovers in the buffers count as different.
bool Same(const FilterSettings& a, const FilterSettings& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(FilterDialog, DefaultsOpenWithYesEverywhereAndNothingToEdit) {
  FilterSettings s = DefaultFilterSettings();
  const INT_PTR result = RunFilter(s, [](HWND d) {
    for (int id : {kProtocolsYes, kIpsYes, kPortsYes}) EXPECT_TRUE(Checked(d, id)) << id;
    for (int id : {kProtocolsNo, kIpsNo, kPortsNo}) EXPECT_FALSE(Checked(d, id)) << id;
    for (int id : {kArp, kIcmp, kUdp, kTcp}) {
      EXPECT_FALSE(Checked(d, id)) << id;
      EXPECT_FALSE(Enabled(d, id)) << id;
    }
    EXPECT_FALSE(Enabled(d, kIpAddress));
    EXPECT_FALSE(Enabled(d, kPortEdit));
    EXPECT_EQ("", Text(d, kPortEdit));
    // The focus is on the first tab stop, the OK button.
    GUITHREADINFO info{sizeof info};
    // GetFocus would report only the calling thread's focus, and this runs on the driver thread,
    // so the dialog's own thread is asked.
    GetGUIThreadInfo(GetWindowThreadProcessId(d, nullptr), &info);
    EXPECT_EQ(GetDlgItem(d, IDOK), info.hwndFocus);
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(IDCANCEL, result);
}

// A mix of set and unset flags, with every row on "No" so that all the controls are in use. The
// zeros in "00080" would be lost if the port were stored by way of a number.
FilterSettings StoredSettings() {
  FilterSettings s = DefaultFilterSettings();
  s.allProtocols = 0;
  s.arp = 1;
  s.tcp = 1;
  s.allIps = 0;
  std::strcpy(s.ipText, "192.168.7.9");
  s.allPorts = 0;
  std::strcpy(s.portText, "00080");
  return s;
}

TEST(FilterDialog, StoredSettingsShowAgainAndSurviveOk) {
  FilterSettings s = StoredSettings();
  const INT_PTR result = RunFilter(s, [](HWND d) {
    EXPECT_TRUE(Checked(d, kProtocolsNo));
    EXPECT_TRUE(Checked(d, kIpsNo));
    EXPECT_TRUE(Checked(d, kPortsNo));
    // Screen order ARP, ICMP, UDP, TCP.
    EXPECT_TRUE(Checked(d, kArp));
    EXPECT_FALSE(Checked(d, kIcmp));
    EXPECT_FALSE(Checked(d, kUdp));
    EXPECT_TRUE(Checked(d, kTcp));
    for (int id : {kArp, kIcmp, kUdp, kTcp, kIpAddress, kPortEdit}) EXPECT_TRUE(Enabled(d, id)) << id;
    EXPECT_EQ("192.168.7.9", Text(d, kIpAddress));
    EXPECT_EQ("00080", Text(d, kPortEdit));
    Click(d, IDOK);
  });
  EXPECT_EQ(IDOK, result);
  EXPECT_TRUE(Same(StoredSettings(), s));
}

TEST(FilterDialog, AllProtocolsLeavesTheBoxesUntickedWhateverTheFlags) {
  FilterSettings s = DefaultFilterSettings();
  // All four flags are set, so unticked boxes can only come from allProtocols being 1.
  s.icmp = s.tcp = s.udp = s.arp = 1;
  RunFilter(s, [](HWND d) {
    for (int id : {kArp, kIcmp, kUdp, kTcp}) EXPECT_FALSE(Checked(d, id)) << id;
    Click(d, IDCANCEL);
  });
}

// The steps share one open dialog and build on each other. When step four clicks kProtocolsYes,
// the address and port controls are still enabled from steps two and three, and must stay so.
TEST(FilterDialog, EachRadioWritesItsFlagAndSwitchesOnlyItsControls) {
  struct Step {
    int click;
    std::uint8_t FilterSettings::*flag;
    std::uint8_t value;
    std::vector<int> enabled, disabled;
  };
  const Step steps[] = {
      {kProtocolsNo, &FilterSettings::allProtocols, 0, {kArp, kIcmp, kUdp, kTcp}, {kIpAddress, kPortEdit}},
      {kIpsNo, &FilterSettings::allIps, 0, {kIpAddress}, {kPortEdit}},
      {kPortsNo, &FilterSettings::allPorts, 0, {kPortEdit}, {}},
      {kProtocolsYes, &FilterSettings::allProtocols, 1, {kIpAddress, kPortEdit}, {kArp, kIcmp, kUdp, kTcp}},
      {kIpsYes, &FilterSettings::allIps, 1, {kPortEdit}, {kIpAddress}},
      {kPortsYes, &FilterSettings::allPorts, 1, {}, {kPortEdit}},
  };
  FilterSettings s = DefaultFilterSettings();
  RunFilter(s, [&](HWND d) {
    for (const Step& step : steps) {
      if (step.click == kProtocolsYes) Click(d, kUdp);  // a tick the handlers keep
      Click(d, step.click);
      // Click returns after the handler has run, so the flag can be read here without waiting.
      EXPECT_EQ(step.value, s.*step.flag) << step.click;
      EXPECT_TRUE(Checked(d, step.click)) << step.click;
      for (int id : step.enabled) EXPECT_TRUE(Enabled(d, id)) << step.click << " " << id;
      for (int id : step.disabled) EXPECT_FALSE(Enabled(d, id)) << step.click << " " << id;
    }
    EXPECT_TRUE(Checked(d, kUdp));
    // The handlers touch no flag but their own.
    EXPECT_EQ(0, s.udp);
    Click(d, IDCANCEL);
  });
}

TEST(FilterDialog, OkWithEveryCombinationOfProtocols) {
  const int boxes[] = {kArp, kIcmp, kUdp, kTcp};
  // Bit i of the mask stands for boxes[i]. Mask 5, binary 0101, ticks ARP and UDP, and after OK
  // the flags must read arp 1, icmp 0, udp 1, tcp 0.
  for (int mask = 0; mask < 16; ++mask) {
    FilterSettings s = DefaultFilterSettings();
    // Starting from 1 makes OK prove that it writes 0 for a box left unticked.
    s.icmp = s.tcp = s.udp = s.arp = 1;
    const INT_PTR result = RunFilter(s, [&](HWND d) {
      Click(d, kProtocolsNo);
      // The boxes open unticked with every protocol on; tick the chosen ones.
      for (int i = 0; i < 4; ++i)
        if (mask >> i & 1) Click(d, boxes[i]);
      Click(d, IDOK);
    });
    ASSERT_EQ(IDOK, result) << mask;
    EXPECT_EQ(0, s.allProtocols);
    EXPECT_EQ(mask >> 0 & 1, s.arp) << mask;
    EXPECT_EQ(mask >> 1 & 1, s.icmp) << mask;
    EXPECT_EQ(mask >> 2 & 1, s.udp) << mask;
    EXPECT_EQ(mask >> 3 & 1, s.tcp) << mask;
  }
  // "Yes" keeps the four flags as they were, ticked or not.
  FilterSettings s = StoredSettings();
  RunFilter(s, [](HWND d) {
    // ICMP is ticked and then "Yes" chosen, so its flag has to stay 0 in spite of the tick.
    Click(d, kIcmp);
    Click(d, kProtocolsYes);
    Click(d, IDOK);
  });
  EXPECT_EQ(1, s.allProtocols);
  EXPECT_EQ(1, s.arp);
  EXPECT_EQ(0, s.icmp);
  EXPECT_EQ(0, s.udp);
  EXPECT_EQ(1, s.tcp);
}

TEST(FilterDialog, PortRules) {
  struct Case {
    const char* typed;
    bool accepted;
  };
  // 65535 is the highest port and 65536 the first one refused. 123456 shows that the edit holds
  // six digits and leaves the refusal to OK. Leading zeros and an empty text are accepted.
  const Case cases[] = {
      {"65535", true}, {"65536", false}, {"123456", false}, {"00080", true}, {"", true},
  };
  for (const Case& c : cases) {
    FilterSettings s = DefaultFilterSettings();
    // A stored text that differs from each case, so the accepted empty text has to overwrite it.
    std::strcpy(s.portText, "1");
    const INT_PTR result = RunFilter(s, [&](HWND d) {
      Click(d, kPortsNo);
      // Clears the stored "1", which would otherwise mix with the typed characters.
      SetDlgItemTextA(d, kPortEdit, "");
      Type(d, kPortEdit, c.typed);
      ASSERT_EQ(c.typed, Text(d, kPortEdit));
      // A refused port opens a modal box inside the click's handler. A sent click would block this
      // thread, which is the one that has to close the box.
      PostClick(d, IDOK);
      if (c.accepted) {
        EXPECT_TRUE(WaitGone(d)) << c.typed;
        return;
      }
      HWND box = WaitForWindow(GetWindowThreadProcessId(d, nullptr), kProgram);
      ASSERT_NE(nullptr, box) << c.typed;
      EXPECT_EQ("Port error", BoxText(box));
      // The box must belong to the dialog, which keeps the dialog disabled until the box is
      // answered.
      EXPECT_EQ(d, GetWindow(box, GW_OWNER));
      Click(box, IDOK);
      ASSERT_TRUE(WaitGone(box));
      // The dialog stays open for another try.
      EXPECT_TRUE(IsWindowVisible(d)) << c.typed;
      Click(d, IDCANCEL);
    });
    EXPECT_EQ(c.accepted ? IDOK : IDCANCEL, result) << c.typed;
    if (c.accepted) EXPECT_STREQ(c.typed, s.portText);
  }
}

TEST(FilterDialog, ThePortEditTakesOnlyDigits) {
  FilterSettings s = DefaultFilterSettings();
  RunFilter(s, [](HWND d) {
    Click(d, kPortsNo);
    // Typed as single characters, because the control filters keystrokes: '8' and '0' stay, 'a'
    // and '-' are dropped.
    Type(d, kPortEdit, "8a0-");
    EXPECT_EQ("80", Text(d, kPortEdit));
    Click(d, IDCANCEL);
  });
}

TEST(FilterDialog, QualifiedIpIsTakenFromTheControl) {
  FilterSettings s = DefaultFilterSettings();
  RunFilter(s, [](HWND d) {
    Click(d, kIpsNo);
    SetDlgItemTextA(d, kIpAddress, "10.20.30.40");
    Click(d, IDOK);
  });
  EXPECT_EQ(0, s.allIps);
  EXPECT_STREQ("10.20.30.40", s.ipText);
}

TEST(FilterDialog, YesRowsKeepTheirTexts) {
  FilterSettings s = StoredSettings();
  RunFilter(s, [](HWND d) {
    // OK would refuse this port on "No". With "Yes" chosen below, the edit is neither checked nor
    // stored, so the old "00080" remains.
    SetDlgItemTextA(d, kPortEdit, "999999");
    Click(d, kIpsYes);
    Click(d, kPortsYes);
    Click(d, IDOK);
  });
  EXPECT_EQ(1, s.allIps);
  EXPECT_EQ(1, s.allPorts);
  EXPECT_STREQ("192.168.7.9", s.ipText);
  EXPECT_STREQ("00080", s.portText);
}

TEST(FilterDialog, EscapeAndTheCloseBoxCancel) {
  for (bool closeBox : {false, true}) {
    FilterSettings s = DefaultFilterSettings();
    const INT_PTR result = RunFilter(s, [&](HWND d) {
      // Something has been changed by now, so cancelling is not tried on an untouched dialog only.
      Click(d, kProtocolsNo);
      if (closeBox)
        CloseBox(d);
      else
        PressKey(d, VK_ESCAPE);
      EXPECT_TRUE(WaitGone(d));
    });
    EXPECT_EQ(IDCANCEL, result) << closeBox;
  }
}

TEST(FilterDialog, EnterIsOk) {
  FilterSettings s = DefaultFilterSettings();
  const INT_PTR result = RunFilter(s, [](HWND d) {
    Click(d, kPortsNo);
    SetDlgItemTextA(d, kPortEdit, "443");
    PressKey(d, VK_RETURN);
    // The key is only posted, so this waits for it to take effect before RunDriven starts to
    // cancel what is still open.
    EXPECT_TRUE(WaitGone(d));
  });
  EXPECT_EQ(IDOK, result);
  EXPECT_STREQ("443", s.portText);
}

}  // namespace
}  // namespace quillan
