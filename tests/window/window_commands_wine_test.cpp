// The capture tools' commands of the main window under Wine, in a network
// namespace whose adapters are lo, qtlwa and qtlwb (wine-in-netns.sh): the
// window scans them, and the adapter dialog lists them as the capture
// library reports them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "marlin_dlg.h"
#include "pcap_api.h"

namespace quillan {
namespace {

using namespace test;

constexpr char kMainCaption[] = "Quillan v1.0.7";
constexpr char kAdapterCaption[] = "Please select a network adapter";
constexpr char kFilterCaption[] = "Filter settings";
constexpr char kProgram[] = "window_commands_tests";
constexpr int kAdapterChoice = 1007;
constexpr int kAdapterOk = 1008;

// The capture library's name of the adapter with this description.
std::string NameOf(const std::string& description) {
  pcap_if_t* devices = nullptr;
  char errbuf[PCAP_ERRBUF_SIZE] = "";
  std::string name;
  if (pcap_findalldevs(&devices, errbuf) != 0) return name;
  for (pcap_if_t* d = devices; d != nullptr; d = d->next)
    if (d->description != nullptr && description == d->description) name = d->name;
  pcap_freealldevs(devices);
  return name;
}

// One run of the main window; `drive` gets its window once the first scan
// has started.
void RunWindow(const std::function<void(CMarlinDlg&, HWND)>& drive) {
  CMarlinDlg window;
  RunDriven([&] { return window.DoModal(); },
            [&](DWORD ui) {
              HWND main = WaitForWindow(ui, kMainCaption);
              ASSERT_NE(nullptr, main) << "no main window; a scan error box?";
              drive(window, main);
              PostMessageA(main, WM_CLOSE, 0, 0);
              EXPECT_TRUE(WaitGone(main, 20000));
            });
}

std::string Status(const CMarlinDlg& window) { return window.StatusBar().GetPaneText(0); }

bool WaitStatus(const CMarlinDlg& window, const std::string& text) {
  return WaitUntil([&] { return Status(window) == text; });
}

// Slot 0, read once the window has handled everything sent before.
std::string Slot0(CMarlinDlg& window, HWND main) {
  SendMessageA(main, WM_NULL, 0, 0);
  return window.Slots()[0];
}

enum class Leave { kChoose, kEscape, kCloseBox };

// One use of command 32814: choose `description`, or leave the dialog.
void UseAdapterCommand(HWND main, Leave how, const char* description = "") {
  PostMessageA(main, WM_COMMAND, ID_ADAPTER_SETTINGS, 0);
  HWND d = WaitForWindow(GetWindowThreadProcessId(main, nullptr), kAdapterCaption);
  ASSERT_NE(nullptr, d);
  if (how == Leave::kChoose) {
    HWND combo = GetDlgItem(d, kAdapterChoice);
    const auto index = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>(description));
    ASSERT_NE(CB_ERR, index) << description;
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    Click(d, kAdapterOk);
  } else if (how == Leave::kEscape) {
    PressKey(d, VK_ESCAPE);
  } else {
    CloseBox(d);
  }
  ASSERT_TRUE(WaitGone(d));
}

bool CaseInsensitiveLess(const std::string& a, const std::string& b) {
  return lstrcmpiA(a.c_str(), b.c_str()) < 0;
}

TEST(AdapterCommand, ListsTheNamespacesAdaptersByDescriptionInOrder) {
  RunWindow([](CMarlinDlg&, HWND main) {
    PostMessageA(main, WM_COMMAND, ID_ADAPTER_SETTINGS, 0);
    HWND d = WaitForWindow(GetWindowThreadProcessId(main, nullptr), kAdapterCaption);
    ASSERT_NE(nullptr, d);
    const std::vector<std::string> entries = ComboEntries(d, kAdapterChoice);
    EXPECT_EQ((std::vector<std::string>{"lo", "qtlwa", "qtlwb"}), entries);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(), CaseInsensitiveLess));
    PressKey(d, VK_ESCAPE);
    EXPECT_TRUE(WaitGone(d));
  });
}

TEST(AdapterCommand, FirstUseKeepsTheScanLaterChangesStopIt) {
  RunWindow([](CMarlinDlg& window, HWND main) {
    ASSERT_TRUE(WaitStatus(window, "Cap..."));
    const std::string a = NameOf("qtlwa");
    const std::string b = NameOf("qtlwb");
    ASSERT_EQ(0u, a.find("\\Device\\NPF_")) << a;
    ASSERT_NE(a, b);

    // First use: the slot takes the name, not the description; no stop.
    UseAdapterCommand(main, Leave::kChoose, "qtlwa");
    EXPECT_EQ(a, Slot0(window, main));
    EXPECT_EQ("Cap...", Status(window));
    // The same adapter again: no stop.
    UseAdapterCommand(main, Leave::kChoose, "qtlwa");
    EXPECT_EQ("Cap...", Status(window));
    // Left by the close box: the slot empties, which differs from before.
    UseAdapterCommand(main, Leave::kCloseBox);
    EXPECT_EQ("", Slot0(window, main));
    EXPECT_TRUE(WaitStatus(window, "Ready..."));

    PostMessageA(main, WM_COMMAND, ID_START_SCAN, 0);
    ASSERT_TRUE(WaitStatus(window, "Cap..."));
    // Another adapter than the empty choice before: stop.
    UseAdapterCommand(main, Leave::kChoose, "qtlwb");
    EXPECT_EQ(b, Slot0(window, main));
    EXPECT_TRUE(WaitStatus(window, "Ready..."));

    PostMessageA(main, WM_COMMAND, ID_START_SCAN, 0);
    ASSERT_TRUE(WaitStatus(window, "Cap..."));
    // Left with Escape after qtlwb: the slot empties and the scan stops.
    UseAdapterCommand(main, Leave::kEscape);
    EXPECT_EQ("", Slot0(window, main));
    EXPECT_TRUE(WaitStatus(window, "Ready..."));
  });
}

TEST(AdapterCommand, AFirstUseLeftWithEscapeStopsNothing) {
  RunWindow([](CMarlinDlg& window, HWND main) {
    ASSERT_TRUE(WaitStatus(window, "Cap..."));
    UseAdapterCommand(main, Leave::kEscape);
    EXPECT_EQ("", Slot0(window, main));
    EXPECT_EQ("Cap...", Status(window));
    // Empty again: still the same choice.
    UseAdapterCommand(main, Leave::kCloseBox);
    EXPECT_EQ("Cap...", Status(window));
  });
}

TEST(FilterCommand, OkReplacesTheFilterCancelAndARefusedOkDoNot) {
  RunWindow([](CMarlinDlg& window, HWND main) {
    const DWORD ui = GetWindowThreadProcessId(main, nullptr);
    auto open = [&] {
      PostMessageA(main, WM_COMMAND, ID_FILTER_SETTINGS, 0);
      return WaitForWindow(ui, kFilterCaption);
    };
    auto filter = [&]() -> const FilterSettings& {
      SendMessageA(main, WM_NULL, 0, 0);
      return window.Filter();
    };

    HWND d = open();
    ASSERT_NE(nullptr, d);
    Click(d, 1010);  // all protocols: No
    Click(d, 1011);  // ARP
    Click(d, IDOK);
    ASSERT_TRUE(WaitGone(d));
    FilterSettings want = DefaultFilterSettings();
    want.allProtocols = 0;
    want.arp = 1;
    EXPECT_EQ(0, std::memcmp(&want, &filter(), sizeof want));

    // Opened again it shows what was confirmed; Cancel drops the changes.
    d = open();
    ASSERT_NE(nullptr, d);
    EXPECT_TRUE(Checked(d, 1010));
    EXPECT_TRUE(Checked(d, 1011));
    Click(d, 1009);
    Click(d, IDCANCEL);
    ASSERT_TRUE(WaitGone(d));
    EXPECT_EQ(0, std::memcmp(&want, &filter(), sizeof want));

    // A refused port, then Cancel: nothing of the partly written copy stays.
    d = open();
    ASSERT_NE(nullptr, d);
    Click(d, 1009);
    Click(d, 1016);
    SetDlgItemTextA(d, 1017, "10.1.2.3");
    Click(d, 1019);
    SetDlgItemTextA(d, 1004, "65536");
    PostClick(d, IDOK);
    HWND box = WaitForWindow(ui, kProgram);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Port error", BoxText(box));
    Click(box, IDOK);
    ASSERT_TRUE(WaitGone(box));
    Click(d, IDCANCEL);
    ASSERT_TRUE(WaitGone(d));
    EXPECT_EQ(0, std::memcmp(&want, &filter(), sizeof want));
  });
}

TEST(OpenRecord, ACancelledFileDialogEmptiesTheListAndCannotOpen) {
  RunWindow([](CMarlinDlg& window, HWND main) {
    const DWORD ui = GetWindowThreadProcessId(main, nullptr);
    window.DeviceList().InsertItem(0, "02:5C:B1:20:05:00");
    ASSERT_EQ(1, window.DeviceList().GetItemCount());
    PostMessageA(main, WM_COMMAND, ID_OPEN_RECORD, 0);
    HWND open = WaitForWindow(ui, "Open");
    ASSERT_NE(nullptr, open);
    EXPECT_EQ(0, window.DeviceList().GetItemCount());
    EXPECT_EQ(main, GetWindow(open, GW_OWNER));
    // The suggested name, and the filter's two entries (the system's file
    // name box and file type box).
    constexpr int kFileNameBox = 0x47c;
    constexpr int kFileTypeBox = 0x470;
    EXPECT_TRUE(WaitUntil([&] { return Text(open, kFileNameBox) == "*.CAP"; }))
        << Text(open, kFileNameBox);
    const std::vector<std::string> entries = ComboEntries(open, kFileTypeBox);
    EXPECT_EQ((std::vector<std::string>{"CAP File(*.CAP)", "CAP File(*.*)"}), entries);
    PostMessageA(open, WM_COMMAND, IDCANCEL, 0);
    HWND box = WaitForWindow(ui, kProgram);
    ASSERT_NE(nullptr, box);
    EXPECT_EQ("Cannot open a record file", BoxText(box));
    EXPECT_EQ(main, GetWindow(box, GW_OWNER));
    Click(box, IDOK);
    ASSERT_TRUE(WaitGone(box));
    EXPECT_EQ(0, window.DeviceList().GetItemCount());
  });
}

}  // namespace
}  // namespace quillan
namespace quillan {
namespace {

// How long hiding a plain top-level window of this process takes: under Wine
// on an X server without a window manager, Wine waits for a window manager
// to withdraw the window before it goes on.
DWORD PlainWindowHideMs() {
  HWND w = CreateWindowExA(0, "STATIC", "plain", WS_POPUP | WS_CAPTION, 10, 10, 200, 100,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  ShowWindow(w, SW_SHOW);
  UpdateWindow(w);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  const DWORD start = GetTickCount();
  ShowWindow(w, SW_HIDE);
  const DWORD took = GetTickCount() - start;
  DestroyWindow(w);
  return took;
}

// A later choice of another adapter stops the scan as soon as the window
// answers again after the OK: the time until then is the dialog's hiding,
// no more than any window's hiding takes (both printed).
TEST(AdapterCommand, AnotherChoiceHasStoppedTheScanWhenTheWindowAnswersAgain) {
  const DWORD plainHide = PlainWindowHideMs();
  RunWindow([&](CMarlinDlg& window, HWND main) {
    ASSERT_TRUE(WaitStatus(window, "Cap..."));
    UseAdapterCommand(main, Leave::kChoose, "qtlwa");
    ASSERT_EQ("Cap...", Status(window));
    PostMessageA(main, WM_COMMAND, ID_ADAPTER_SETTINGS, 0);
    HWND d = WaitForWindow(GetWindowThreadProcessId(main, nullptr), kAdapterCaption);
    ASSERT_NE(nullptr, d);
    HWND combo = GetDlgItem(d, kAdapterChoice);
    const auto index = SendMessageA(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                    reinterpret_cast<LPARAM>("qtlwb"));
    SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    const DWORD start = GetTickCount();
    PostClick(d, kAdapterOk);
    ASSERT_TRUE(WaitGone(d));
    SendMessageA(main, WM_NULL, 0, 0);
    const DWORD answered = GetTickCount() - start;
    EXPECT_EQ("Ready...", Status(window));
    EXPECT_TRUE(WaitUntil([&] { return !window.WorkerRunning(); }, 1000));
    std::printf("[ figures  ] OK to the window answering again: %lu ms; hiding a plain window: "
                "%lu ms\n", answered, plainHide);
  });
}

}  // namespace
}  // namespace quillan
