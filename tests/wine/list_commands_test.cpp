// The device list's right-click menu, copying an IP address to the real
// clipboard, and clearing the list.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "window_harness.h"

namespace quillan::test {
namespace {

constexpr char kSentinel[] = "left by another program";

// #32768 is the system's window class for popup menus. A popup that exists but is not yet visible
// counts as absent, so callers can poll this until it returns a handle, or until it returns null
// after a dismissal.
HWND OwnPopupMenu() {
  HWND popup = FindOwnWindow(nullptr, "#32768");
  return popup != nullptr && IsWindowVisible(popup) ? popup : nullptr;
}

void AddTwoDevices(CMarlinDlg& dlg) {
  Report(dlg, "1", "02:5C:B1:20:05:00", "192.168.1.20");
  Report(dlg, "2", "02:5C:B1:44:02:00", "192.168.100.21");
}

// The second argument gives the new values and the third the bits that may change; the row's other
// state bits stay as they are.
void Select(const CMarlinDlg& dlg, int row) {
  dlg.DeviceList().SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED,
                                LVIS_SELECTED | LVIS_FOCUSED);
}

TEST(DeviceListMenu, RightClickOnARowOpensTheOneItemPopupAtTheCursor) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  bool opened = false, closed = false;
  int items = 0;
  UINT command = 0;
  std::wstring text;
  RECT popupRect{};
  POINT click{};
  UINT selectedState = 0;
  ClipboardBlock afterDismiss;
  // The callback works beside the window's own thread and only gathers values; the checks follow
  // once the window has ended.
  RunWindow(dlg, [&](HWND) {
    AddTwoDevices(dlg);
    PutClipboardText(kSentinel);
    click = RowCentre(dlg, 1);
    RightClickAt(click);
    HWND popup = nullptr;
    // The predicate also stores the handle it found, which the menu queries below need.
    opened = WaitUntil([&] { return (popup = OwnPopupMenu()) != nullptr; });
    if (!opened) return;
    selectedState = dlg.DeviceList().GetItemState(1, LVIS_SELECTED);
    // MN_GETHMENU asks the popup window for the menu it shows, so the items are read from what is
    // really on screen.
    auto menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
    items = GetMenuItemCount(menu);
    command = GetMenuItemID(menu, 0);
    wchar_t buffer[64] = L"";
    GetMenuStringW(menu, 0, buffer, 64, MF_BYPOSITION);
    text = buffer;
    GetWindowRect(popup, &popupRect);
    PressKey(VK_ESCAPE);
    // Both conditions must hold before the clipboard is read: the popup has gone and the right
    // click has been counted.
    closed = WaitUntil([&] { return OwnPopupMenu() == nullptr && dlg.rightClicks == 1; });
    afterDismiss = ReadClipboardText();
  });
  ASSERT_TRUE(opened);
  EXPECT_EQ(items, 1);
  EXPECT_EQ(command, static_cast<UINT>(ID_COPY_IP));
  EXPECT_EQ(text, L"复制IP地址");
  // Both are screen coordinates, so the popup's top left corner must sit exactly on the clicked
  // point.
  EXPECT_EQ(popupRect.left, click.x);
  EXPECT_EQ(popupRect.top, click.y);
  EXPECT_TRUE(selectedState & LVIS_SELECTED);
  EXPECT_TRUE(closed);
  EXPECT_EQ(afterDismiss.bytes, std::string(kSentinel, sizeof kSentinel));
}

TEST(DeviceListMenu, ChoosingCopyPutsTheRowsIpOnTheClipboard) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  ClipboardBlock copied;
  bool chosen = false;
  RunWindow(dlg, [&](HWND) {
    AddTwoDevices(dlg);
    PutClipboardText(kSentinel);
    RightClickAt(RowCentre(dlg, 1));
    if (!WaitUntil([&] { return OwnPopupMenu() != nullptr; })) return;
    // On a busy machine the popup can be shown before it takes a click, or
    // before its item has its place: the item is clicked again, at most
    // every half second, while the popup stays open and nothing is copied.
    auto lastClick = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    // lastClick starts a full second back, longer than the 500 ms gap, so the first poll that
    // finds the popup may click at once.
    chosen = WaitUntil([&] {
      // The clipboard is looked at before the popup, because a successful choice closes the popup
      // and would otherwise read as a failed poll.
      if (ReadClipboardText().bytes != std::string(kSentinel, sizeof kSentinel)) return true;
      HWND popup = OwnPopupMenu();
      if (popup == nullptr || std::chrono::steady_clock::now() - lastClick < std::chrono::milliseconds(500))
        return false;
      auto menu = reinterpret_cast<HMENU>(SendMessageA(popup, MN_GETHMENU, 0, 0));
      RECT item{};
      // An empty rectangle means the item has not been laid out yet; the poll tries again without
      // using up the half-second wait.
      if (!GetMenuItemRect(nullptr, menu, 0, &item) || item.right <= item.left) return false;
      LeftClickAt({(item.left + item.right) / 2, (item.top + item.bottom) / 2});
      lastClick = std::chrono::steady_clock::now();
      return false;
    });
    copied = ReadClipboardText();
  });
  EXPECT_TRUE(chosen);
  ASSERT_TRUE(copied.ok);
  // Exactly the text and its NUL: a 14-character address, a 15-byte block.
  EXPECT_EQ(copied.bytes, std::string("192.168.100.21", 15));
}

TEST(DeviceListMenu, RightClickBesideTheRowsOpensNothing) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  bool clickHandled = false;
  int loops = -1;
  RunWindow(dlg, [&](HWND) {
    AddTwoDevices(dlg);
    POINT below = RowCentre(dlg, 1);
    // The click moves down from the centre of the last row, to a point under the rows.
    below.y += 60;
    RightClickAt(below);
    // Waiting for the counted click matters: without it, zero menu loops could merely mean that
    // the click had not arrived yet.
    clickHandled = WaitUntil([&] { return dlg.rightClicks == 1; });
    loops = dlg.menuLoops;
  });
  EXPECT_TRUE(clickHandled);
  EXPECT_EQ(loops, 0);
}

TEST(DeviceListMenu, ClosingTheWindowWhileThePopupIsOpenEndsTheProgram) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  bool opened = false;
  const INT_PTR result = RunWindow(dlg, [&](HWND w) {
    AddTwoDevices(dlg);
    RightClickAt(RowCentre(dlg, 0));
    opened = WaitUntil([&] { return OwnPopupMenu() != nullptr; });
    // Posted, not sent, so the close request is picked up from the queue while the popup is open
    // and the callback can go on to wait.
    PostMessageA(w, WM_CLOSE, 0, 0);
    // RunWindow would close the window again and again; the popup must not
    // need that: the modal run returns by itself.
    WaitUntil([&] { return dlg.destroyed.load(); });
  });
  EXPECT_TRUE(opened);
  EXPECT_TRUE(dlg.destroyed);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(OwnPopupMenu(), nullptr);
}

struct CopyCase {
  const char* name;
  const char* ip;  // the selected row's IP text; nullptr: no row selected
  // The whole expected block, closing NUL included, which is why the cases build it with an
  // explicit length.
  std::string clipboard;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class CopyIp : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyIp, PutsExactlyTheSelectedRowsTextOrNothing) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  ClipboardBlock block;
  RunWindow(dlg, [&](HWND w) {
    // Row 0 is there in each case, so the case without a selection still runs against a list that
    // has something to copy.
    Report(dlg, "1", "02:5C:B1:21:00:01", "10.1.1.1");
    if (GetParam().ip != nullptr) {
      Report(dlg, "2", "02:5C:B1:25:00:02", GetParam().ip);
      Select(dlg, 1);
    }
    PutClipboardText(kSentinel);
    // The send returns after the command is handled, so the clipboard can be read straight away
    // without polling.
    SendMessageA(w, WM_COMMAND, ID_COPY_IP, 0);
    block = ReadClipboardText();
  });
  ASSERT_TRUE(block.ok);
  EXPECT_EQ(block.bytes, GetParam().clipboard);
}

// An empty cell still replaces the clipboard, with a single NUL byte, while no selection must
// leave the 24 bytes of the sentinel: 23 characters and their NUL.
const CopyCase kCopyCases[] = {
    {"ThirteenCharactersGiveAFourteenByteBlock", "192.168.1.57", std::string("192.168.1.57", 13)},
    {"AnEmptyCellGivesOneNul", "", std::string(1, '\0')},
    {"NoSelectionLeavesTheClipboardAlone", nullptr, std::string(kSentinel, sizeof kSentinel)},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Window, CopyIp, ::testing::ValuesIn(kCopyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClearRecords, EmptiesTheListAndTheHiddenEditsWhileTheScanGoesOn) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  // The starting values differ from the expected ones, so a callback that never ran can't pass for
  // a cleared list.
  int rowsBefore = 0, rowsAfter = -1;
  std::string edit1 = "?", edit2 = "?", status;
  bool workerRunning = false;
  RunWindow(dlg, [&](HWND w) {
    AddTwoDevices(dlg);
    rowsBefore = dlg.DeviceList().GetItemCount();
    // Text is put into both edits first; otherwise finding them empty afterwards would prove
    // nothing.
    SetDlgItemTextA(w, IDC_HIDDEN_EDIT, "left over");
    SetDlgItemTextA(w, IDC_HIDDEN_EDIT2, "left over too");
    SendMessageA(w, WM_COMMAND, ID_CLEAR_RECORDS, 0);
    rowsAfter = dlg.DeviceList().GetItemCount();
    edit1 = dlg.GetItemText(IDC_HIDDEN_EDIT);
    edit2 = dlg.GetItemText(IDC_HIDDEN_EDIT2);
    status = dlg.StatusBar().GetPaneText(0);
    workerRunning = dlg.WorkerRunning();
  });
  EXPECT_EQ(rowsBefore, 2);
  EXPECT_EQ(rowsAfter, 0);
  EXPECT_EQ(edit1, "");
  EXPECT_EQ(edit2, "");
  EXPECT_EQ(status, "Cap...");
  EXPECT_TRUE(workerRunning);
}

}  // namespace
}  // namespace quillan::test
