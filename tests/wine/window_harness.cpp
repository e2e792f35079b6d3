/*
 * Runs a modal call on the calling thread and a test script on a second one, so the script can
 * post messages, inject input and wait while the real message loop turns. DriveModal pairs the two
 * threads and tells the driver through an atomic flag that the modal call is over. ObservedDlg
 * records what its window receives in atomics, which a script can poll through WaitUntil. Other
 * helpers find windows, feed in reports and input, and read back rows, clipboard and scratch
 * files.
 */
#include "window_harness.h"

#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

namespace quillan::test {

bool ObservedDlg::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case kBusy:
      busy = true;
      Sleep(static_cast<DWORD>(wParam));
      busy = false;
      return true;
    case kPaint: {
      if (wParam != 0) SendMessageA(m_hWnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      iconicAtPaint = IsIconic(m_hWnd) != FALSE;
      const int paintsBefore = paints;
      const int erasesBefore = iconErases;
      // Gives the paint an update region to work on. The nested WM_PAINT comes back through this
      // method and raises the running totals, so the differences taken below belong to this paint
      // alone.
      InvalidateRect(m_hWnd, nullptr, TRUE);
      SendMessageA(m_hWnd, WM_PAINT, 0, 0);
      paintsInPaint = paints - paintsBefore;
      iconErasesInPaint = iconErases - erasesBefore;
      RECT dirty{};
      dirtyAfterPaint = GetUpdateRect(m_hWnd, &dirty, FALSE) != FALSE;
      return true;
    }
    case kMarker:
      ++markers;
      return true;
    case WM_PAINT:
      ++paints;
      break;
    case WM_ICONERASEBKGND: {
      const DWORD kind = GetObjectType(reinterpret_cast<HGDIOBJ>(wParam));
      iconEraseHadDc = kind == OBJ_DC || kind == OBJ_MEMDC;
      iconicAtIconErase = IsIconic(m_hWnd) != FALSE;
      ++iconErases;
      break;
    }
    case WM_ENTERMENULOOP:
      ++menuLoops;
      break;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      const bool rightClick = header->idFrom == IDC_DEVICE_LIST && header->code == NM_RCLICK;
      const bool handled = CMarlinDlg::OnWndMsg(message, wParam, lParam, result);
      // Counted after the base class returns, so a script that sees the number rise knows the
      // handler has finished.
      if (rightClick) ++rightClicks;
      return handled;
    }
    case WM_DESTROY:
      // Sampled before the base class gets WM_DESTROY. The destroyed flag is set last, so whoever
      // sees it true finds the other two filled in.
      workerEndedAtDestroy = !WorkerRunning();
      logOpenAtDestroy = LogOpen();
      destroyed = true;
      break;
    default:
      break;
  }
  return CMarlinDlg::OnWndMsg(message, wParam, lParam, result);
}

// Checks the condition before the clock, so even a zero timeout tests it once. Called on the
// window's own thread, it would hold up the very messages it waits for.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

namespace {
// EnumWindows goes on at TRUE and stops at FALSE, so the first match is kept. The process check
// comes first, which spares the predicate other programs' windows.
BOOL CALLBACK MatchOwn(HWND window, LPARAM param) {
  auto* s = reinterpret_cast<std::pair<const std::function<bool(HWND)>*, HWND>*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId() || !(*s->first)(window)) return TRUE;
  s->second = window;
  return FALSE;
}

std::string Text(HWND window) {
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}
}  // namespace

HWND FindOwnWindowWhere(const std::function<bool(HWND)>& match) {
  std::pair<const std::function<bool(HWND)>*, HWND> s{&match, nullptr};
  EnumWindows(&MatchOwn, reinterpret_cast<LPARAM>(&s));
  return s.second;
}

HWND FindOwnWindow(const char* title, const char* className) {
  return FindOwnWindowWhere([&](HWND window) {
    char cls[256] = "";
    GetClassNameA(window, cls, sizeof cls);
    return (title == nullptr || Text(window) == title) &&
           (className == nullptr || std::string(cls) == className);
  });
}

HWND FindOwnVisibleWindow(const char* title) {
  return FindOwnWindowWhere(
      [&](HWND window) { return IsWindowVisible(window) && Text(window) == title; });
}

namespace {
// Runs `modal` on this thread while a second thread waits for the main window
// and drives it.
INT_PTR DriveModal(const std::function<INT_PTR()>& modal,
                   const std::function<void(HWND)>& script) {
  std::atomic<bool> ended{false};
  std::thread driver([&] {
    HWND window = nullptr;
    // The ended flag also stops this wait: a modal call that returns without showing a window
    // would otherwise hold the join below for up to 30 seconds.
    WaitUntil([&] {
      window = FindOwnWindow(kMainTitle, "#32770");
      return ended || (window != nullptr && IsWindowVisible(window));
    }, std::chrono::seconds(30));
    if (window != nullptr && !ended) script(window);
    // Whatever the script left: the window goes, so the modal run returns.
    while (!ended) {
      if (HWND w = FindOwnWindow(kMainTitle, "#32770")) PostMessageA(w, WM_CLOSE, 0, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  InitCommonControls();
  const INT_PTR result = modal();
  // Must come before the join, since the driver's closing loop runs until this flag is set.
  ended = true;
  driver.join();
  return result;
}
}  // namespace

INT_PTR RunWindow(CDialog& dialog, const std::function<void(HWND)>& script) {
  return DriveModal([&] { return dialog.DoModal(); }, script);
}

BOOL RunProgram(CWinApp& app, const std::function<void(HWND)>& script) {
  return static_cast<BOOL>(DriveModal([&] { return INT_PTR{app.InitInstance()}; }, script));
}

bool Settle(ObservedDlg& dialog, HWND window) {
  // Read before posting: the window's thread may handle the marker at once, and a count taken
  // afterwards would wait for a second one that never comes.
  const int before = dialog.markers;
  PostMessageA(window, ObservedDlg::kMarker, 0, 0);
  return WaitUntil([&] { return dialog.markers > before; });
}

std::vector<std::string> Rows(const CMarlinDlg& dialog) {
  std::vector<std::string> rows;
  const CListCtrl& list = dialog.DeviceList();
  for (int row = 0; row < list.GetItemCount(); ++row)
    rows.push_back(list.GetItemText(row, 0) + "|" + list.GetItemText(row, 1) + "|" +
                   list.GetItemText(row, 2));
  return rows;
}

void Report(CMarlinDlg& dialog, const char* id, const char* mac, const char* ip,
            bool filtered) {
  PacketSummary record{};
  std::snprintf(record.id, sizeof record.id, "%s", id);
  std::snprintf(record.srcMac, sizeof record.srcMac, "%s", mac);
  std::snprintf(record.srcIp, sizeof record.srcIp, "%s", ip);
  std::snprintf(record.protocol, sizeof record.protocol, "ARP");
  record.filtered = filtered ? 1 : 0;
  dialog.Sink().DeviceFound(0, record, FrameSender{});
}

POINT RowCentre(const CMarlinDlg& dialog, int row) {
  RECT r{};
  // LVM_GETITEMRECT reads the wanted part of the item from left, then overwrites the struct with
  // client coordinates. Bounds of left 0, right 200, top 20 and bottom 36 give (100, 28) before
  // the conversion to the screen.
  r.left = LVIR_BOUNDS;
  HWND list = dialog.DeviceList().m_hWnd;
  SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(list, &p);
  return p;
}

namespace {
void SendMouse(POINT screen, DWORD down, DWORD up) {
  SetCursorPos(screen.x, screen.y);
  INPUT input[2] = {};
  input[0].type = INPUT_MOUSE;
  input[0].mi.dwFlags = down;
  input[1].type = INPUT_MOUSE;
  input[1].mi.dwFlags = up;
  SendInput(2, input, sizeof(INPUT));
}
}  // namespace

void RightClickAt(POINT screen) { SendMouse(screen, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP); }

void LeftClickAt(POINT screen) { SendMouse(screen, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP); }

void PressKey(WORD vk, bool alt) {
  INPUT input[4] = {};
  int n = 0;
  auto key = [&](WORD code, bool up) {
    input[n].type = INPUT_KEYBOARD;
    input[n].ki.wVk = code;
    input[n].ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    ++n;
  };
  // Alt has to enclose the key: with it four events go out (Alt down, key down, key up, Alt up),
  // without it only the middle two.
  if (alt) key(VK_MENU, false);
  key(vk, false);
  key(vk, true);
  if (alt) key(VK_MENU, true);
  SendInput(static_cast<UINT>(n), input, sizeof(INPUT));
}

ClipboardBlock ReadClipboardText() {
  ClipboardBlock block;
  if (!OpenClipboard(nullptr)) return block;
  if (HANDLE data = GetClipboardData(CF_TEXT)) {
    const SIZE_T size = GlobalSize(data);
    if (const void* bytes = GlobalLock(data)) {
      // Copies the block by its size, so the bytes include the terminating NUL and whatever
      // GlobalSize counts after it.
      block.bytes.assign(static_cast<const char*>(bytes), size);
      block.ok = true;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return block;
}

void PutClipboardText(const char* text) {
  if (!OpenClipboard(nullptr)) return;
  EmptyClipboard();
  const std::size_t size = std::string(text).size() + 1;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(block), text, size);
  GlobalUnlock(block);
  // On success the system owns the block, so it is not freed here.
  SetClipboardData(CF_TEXT, block);
  CloseClipboard();
}

ScratchDirectory::ScratchDirectory() {
  char base[MAX_PATH] = "";
  GetTempPathA(MAX_PATH, base);
  char current[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, current);
  previous_ = current;
  static std::atomic<int> counter{0};
  path_ = std::string(base) + "quillan-window-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(counter++);
  CreateDirectoryA(path_.c_str(), nullptr);
  SetCurrentDirectoryA(path_.c_str());
}

ScratchDirectory::~ScratchDirectory() {
  // Windows does not remove a directory that is still a process's current one, so the old one is
  // restored first. A subdirectory left inside would make RemoveDirectoryA fail.
  SetCurrentDirectoryA(previous_.c_str());
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((path_ + "\\*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = entry.cFileName;
      if (name != "." && name != "..") DeleteFileA((path_ + "\\" + name).c_str());
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryA(path_.c_str());
}

std::string ScratchDirectory::Read(const char* name) const {
  std::ifstream in(path_ + "\\" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace quillan::test
