// The main window as it opens and as its scan state changes.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "window_harness.h"

namespace quillan::test {
namespace {

// Menu 134 positions of the scan commands: (popup, item).
struct MenuPlace {
  int popup;
  int item;
};
// Positions count from zero: {1, 0} is the first item of the second popup. Reordering the menu
// means changing these.
constexpr MenuPlace kStart{1, 0}, kStop{1, 1}, kFilter{2, 0}, kAdapter{2, 1};

// Looks the item up by position, not by command id. GetMenuState answers a position that does not
// exist with all bits set, which reads as greyed here, so the places must match the menu.
bool Greyed(const CMenu& menu, MenuPlace place) {
  const UINT state = GetMenuState(GetSubMenu(menu.m_hMenu, place.popup),
                                  static_cast<UINT>(place.item), MF_BYPOSITION);
  return (state & MF_GRAYED) != 0;
}

// Gives the child's rectangle in the client coordinates of `window`, so it compares directly with
// GetClientRect. The RECT is mapped as two points: with the client origin at screen (100, 130), a
// corner at (110, 150) becomes (10, 20).
RECT ChildRect(HWND window, HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Rectangles that only touch do not overlap: one ending at y = 20 and another starting at y = 20
// have an empty intersection.
bool Overlap(const RECT& a, const RECT& b) {
  RECT both{};
  return IntersectRect(&both, &a, &b) != FALSE;
}

TEST(MainWindow, OpensScanningWithItsStatusAndMenuEnabling) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  struct Seen {
    std::string pane0;
    bool start, stop, filter, adapter;
    int state;
  } seen{};
  RunWindow(dlg, [&](HWND) {
    // The values fill Seen in the order its members are declared, so the two lists must be changed
    // together.
    seen = {dlg.StatusBar().GetPaneText(0), Greyed(dlg.Menu(), kStart), Greyed(dlg.Menu(), kStop),
            Greyed(dlg.Menu(), kFilter), Greyed(dlg.Menu(), kAdapter), dlg.ScanState()};
  });
  EXPECT_EQ(seen.pane0, "Cap...");
  EXPECT_EQ(seen.state, kScanScanning);
  EXPECT_TRUE(seen.start);
  EXPECT_FALSE(seen.stop);
  EXPECT_TRUE(seen.filter);
  EXPECT_TRUE(seen.adapter);
}

TEST(MainWindow, StopAndRefreshSwitchStatusAndMenus) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  std::string stopped, restarted;
  // Each flag starts at the opposite of what is expected, so it has to be set by the callback for
  // the test to pass.
  bool stopGreyedWhenIdle = false, startGreyedWhenIdle = true, filterGreyedWhenIdle = true;
  bool refreshEnabledWhileScanning = false, refreshEnabledWhenIdle = false;
  RunWindow(dlg, [&](HWND w) {
    // The button shares its id with the start command, yet it must stay enabled during a scan,
    // when the menu item for that command is greyed.
    refreshEnabledWhileScanning = IsWindowEnabled(GetDlgItem(w, ID_START_SCAN));
    SendMessageA(w, WM_COMMAND, ID_STOP_SCAN, 0);
    stopped = dlg.StatusBar().GetPaneText(0);
    stopGreyedWhenIdle = Greyed(dlg.Menu(), kStop);
    startGreyedWhenIdle = Greyed(dlg.Menu(), kStart);
    // One flag covers both items: it is true if either is still greyed, so expecting false
    // requires both to be enabled.
    filterGreyedWhenIdle = Greyed(dlg.Menu(), kFilter) || Greyed(dlg.Menu(), kAdapter);
    refreshEnabledWhenIdle = IsWindowEnabled(GetDlgItem(w, ID_START_SCAN));
    SendMessageA(w, WM_COMMAND, ID_START_SCAN, 0);
    restarted = dlg.StatusBar().GetPaneText(0);
  });
  EXPECT_EQ(stopped, "Ready...");
  EXPECT_TRUE(stopGreyedWhenIdle);
  EXPECT_FALSE(startGreyedWhenIdle);
  EXPECT_FALSE(filterGreyedWhenIdle);
  EXPECT_TRUE(refreshEnabledWhileScanning);
  EXPECT_TRUE(refreshEnabledWhenIdle);
  EXPECT_EQ(restarted, "Cap...");
}

TEST(MainWindow, ListRefreshAndNoteStayVisibleBesideTheBars) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  RECT list{}, refresh{}, note{}, toolBar{}, statusBar{}, client{};
  bool listShown = false, refreshShown = false, noteShown = false, statusShown = false;
  bool hiddenShown = true;
  int buttons = -1, panes = 0;
  RunWindow(dlg, [&](HWND w) {
    GetClientRect(w, &client);
    // The note is looked up by window class, as the first Static child; another Static placed
    // ahead of it would be measured in its stead.
    HWND noteWindow = FindWindowExA(w, nullptr, "Static", nullptr);
    list = ChildRect(w, GetDlgItem(w, IDC_DEVICE_LIST));
    refresh = ChildRect(w, GetDlgItem(w, ID_START_SCAN));
    note = ChildRect(w, noteWindow);
    toolBar = ChildRect(w, dlg.ToolBar().m_hWnd);
    statusBar = ChildRect(w, dlg.StatusBar().m_hWnd);
    listShown = IsWindowVisible(GetDlgItem(w, IDC_DEVICE_LIST));
    refreshShown = IsWindowVisible(GetDlgItem(w, ID_START_SCAN));
    noteShown = IsWindowVisible(noteWindow);
    statusShown = IsWindowVisible(dlg.StatusBar().m_hWnd);
    // Starts at true so that a callback that never ran fails. It is reset here, and one visible
    // control among the five then makes it true for good.
    hiddenShown = false;
    for (int id : {IDC_HIDDEN_EDIT, IDC_HIDDEN_EDIT2, IDC_HIDDEN_LIST, ID_STOP_SCAN,
                   ID_ADAPTER_SETTINGS})
      hiddenShown = hiddenShown || IsWindowVisible(GetDlgItem(w, id));
    buttons = dlg.ToolBar().ButtonCount();
    panes = dlg.StatusBar().PaneCount();
  });
  EXPECT_TRUE(listShown && refreshShown && noteShown && statusShown);
  EXPECT_FALSE(hiddenShown);
  for (const RECT& r : {list, refresh, note}) {
    EXPECT_FALSE(Overlap(r, toolBar));
    EXPECT_FALSE(Overlap(r, statusBar));
    EXPECT_GE(r.top, client.top);
    EXPECT_LE(r.bottom, client.bottom);
  }
  // The tool bar must fill y = 0 to 20 and the status bar must end at the client area's lower
  // edge; the three controls checked above lie between those limits.
  EXPECT_EQ(toolBar.top, 0);
  EXPECT_EQ(toolBar.bottom - toolBar.top, 20);
  EXPECT_EQ(statusBar.bottom, client.bottom);
  EXPECT_GT(statusBar.bottom - statusBar.top, 0);
  EXPECT_EQ(buttons, 0);  // the program carries no tool-bar resource
  EXPECT_EQ(panes, 2);
}

TEST(MainWindow, DeviceListHasItsThreeCentredColumns) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  struct Column {
    std::string heading;
    int width;
    int format;
  };
  std::vector<Column> columns;
  DWORD extended = 0;
  RunWindow(dlg, [&](HWND w) {
    HWND list = GetDlgItem(w, IDC_DEVICE_LIST);
    extended = static_cast<DWORD>(SendMessageA(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
    // Asks for one column more than expected. With three columns the request for index 3 fails and
    // ends the loop; a fourth would be collected and break the size check.
    for (int i = 0; i < 4; ++i) {
      char text[64] = "";
      LVCOLUMNA c{};
      // The mask names the fields the list fills in; text also needs the buffer and its size set
      // below.
      c.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
      c.pszText = text;
      c.cchTextMax = sizeof text;
      if (!SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c)))
        break;
      // The mask drops format flags other than the alignment, so those can't upset the comparison
      // with LVCFMT_CENTER.
      columns.push_back({text, c.cx, c.fmt & LVCFMT_JUSTIFYMASK});
    }
  });
  ASSERT_EQ(columns.size(), 3u);
  const Column expected[] = {{"MAC Address", 115, LVCFMT_CENTER},
                             {"Device Type", 150, LVCFMT_CENTER},
                             {"IP Address", 108, LVCFMT_CENTER}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(columns[i].heading, expected[i].heading);
    EXPECT_EQ(columns[i].width, expected[i].width);
    EXPECT_EQ(columns[i].format, expected[i].format);
  }
  const DWORD wanted = LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP | LVS_EX_GRIDLINES;
  // Only the three wanted styles are compared; additional extended styles on the list do not
  // matter.
  EXPECT_EQ(extended & wanted, wanted);
}

TEST(MainWindow, SystemMenuEndsWithTheAboutItemThatOpensTheAboutBox) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  std::string lastText, aboutLines;
  UINT lastId = 0, separatorState = 0;
  bool aboutShown = false, aboutGone = false;
  RunWindow(dlg, [&](HWND w) {
    // FALSE returns the window's own copy of the system menu, with its added items; TRUE would
    // reset it to the default.
    HMENU system = GetSystemMenu(w, FALSE);
    const int count = GetMenuItemCount(system);
    char text[64] = "";
    GetMenuStringA(system, static_cast<UINT>(count - 1), text, sizeof text, MF_BYPOSITION);
    lastText = text;
    lastId = GetMenuItemID(system, count - 1);
    // The separator is expected just before the last item: in a menu of nine items, About is at
    // position 8 and the separator at 7.
    separatorState = GetMenuState(system, static_cast<UINT>(count - 2), MF_BYPOSITION);
    // Posted because the box is expected to stay open: a send could hold the callback here until
    // it closed, leaving nothing to find and close it.
    PostMessageA(w, WM_SYSCOMMAND, IDM_ABOUTBOX, 0);
    HWND about = nullptr;
    aboutShown = WaitUntil([&] {
      // #32770 is the system's dialog class; matching title and class together picks out the box
      // among the process's windows.
      about = FindOwnWindow("About Quillan", "#32770");
      return about != nullptr && IsWindowVisible(about);
    });
    if (about == nullptr) return;
    for (int id : {IDC_ABOUT_VERSION, IDC_ABOUT_NOTICE}) {
      char line[256] = "";
      GetDlgItemTextA(about, id, line, sizeof line);
      aboutLines += std::string(line) + "\n";
    }
    PostMessageA(about, WM_CLOSE, 0, 0);
    aboutGone = WaitUntil([&] { return FindOwnWindow("About Quillan", "#32770") == nullptr; });
  });
  EXPECT_EQ(lastText, "About Quillan");
  EXPECT_EQ(lastId, static_cast<UINT>(IDM_ABOUTBOX));
  EXPECT_TRUE(separatorState & MF_SEPARATOR);
  EXPECT_TRUE(aboutShown);
  EXPECT_TRUE(aboutGone);
  EXPECT_EQ(aboutLines.substr(0, aboutLines.find('\n')), "Quillan Version 1.0.7");
  // The version line has 21 characters and each line adds a newline, so an empty notice gives
  // exactly 23. Anything longer shows that the notice has text, without fixing its wording.
  EXPECT_GT(aboutLines.size(), std::string("Quillan Version 1.0.7\n\n").size());
}

TEST(MainWindow, EnterDoesNotEndTheWindow) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  bool aliveAfterKey = false, aliveAfterOk = false;
  RunWindow(dlg, [&](HWND w) {
    SetFocus(GetDlgItem(w, IDC_DEVICE_LIST));
    PostMessageA(GetDlgItem(w, IDC_DEVICE_LIST), WM_KEYDOWN, VK_RETURN, 1);
    // The last argument is what a real key release carries: repeat count 1, with the top two bits
    // saying that the key was down and is now going up.
    PostMessageA(GetDlgItem(w, IDC_DEVICE_LIST), WM_KEYUP, VK_RETURN, 0xC0000001);
    // Settle comes first, so the window is examined only after the posted keys have had their
    // chance to act.
    aliveAfterKey = Settle(dlg, w) && IsWindow(w) && IsWindowVisible(w);
    // IDOK is the command a dialog gets when Enter is pressed with no other default button, so it
    // is tried directly, whatever the list did with the key.
    PostMessageA(w, WM_COMMAND, IDOK, 0);
    aliveAfterOk = Settle(dlg, w) && IsWindow(w) && IsWindowVisible(w);
  });
  EXPECT_TRUE(aliveAfterKey);
  EXPECT_TRUE(aliveAfterOk);
}

}  // namespace
}  // namespace quillan::test
