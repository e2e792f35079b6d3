// Looks at and drives the discovery program's windows from another process,
// the way a user's tools would: window titles, message box texts, the device
// list and the status bar (read through a buffer in the program's own
// memory), buttons and commands. Used by the end-to-end scripts.
//
//   probe wait TITLE SECONDS [visible]   wait for a top-level window
//   probe gone TITLE SECONDS             wait until no such window is left
//   probe visible TITLE                  prints 1, or 0 (hidden or missing)
//   probe text TITLE                     the texts of its static controls
//   probe owned TITLE                    prints 1 when that window has an owner
//   probe press TITLE ID                 click button ID of that window
//   probe rows                           the device list, one "MAC|model|IP" a line
//   probe status                         status pane 0 of the main window
//   probe click ID                       click button ID of the main window
//   probe command ID                     post command ID to the main window
//   probe select ROW                     select row ROW of the device list
//   probe rowpoint ROW                   screen point "X Y" at the middle of row ROW
//   probe close                          post WM_CLOSE to the main window
//   probe key VK                         post a key press to the main window's focus
//   probe stress SEED COUNT              COUNT random inputs of the window's own
//                                        kinds, gaps of 0 to 20 ms, then a close;
//                                        stops early once the window is gone
// Exit code 0 on success, 1 when a window is missing or a wait timed out.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kMainTitle[] = "Quillan v1.0.7";
constexpr int kDeviceList = 1000;

struct Found {
  const char* title;
  HWND window;
};

BOOL CALLBACK MatchTitle(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<Found*>(param);
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  if (std::strcmp(text, found->title) == 0) {
    found->window = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindTop(const char* title) {
  Found found{title, nullptr};
  EnumWindows(&MatchTitle, reinterpret_cast<LPARAM>(&found));
  return found.window;
}

HWND WaitTop(const char* title, double seconds, bool visible) {
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(seconds * 1000);
  for (;;) {
    HWND w = FindTop(title);
    if (w != nullptr && (!visible || IsWindowVisible(w))) return w;
    if (static_cast<LONG>(GetTickCount() - deadline) > 0) return nullptr;
    Sleep(50);
  }
}

HWND MainWindow() {
  HWND w = FindTop(kMainTitle);
  if (w == nullptr) std::fprintf(stderr, "probe: no window \"%s\"\n", kMainTitle);
  return w;
}

HWND DeviceList() {
  HWND main = MainWindow();
  return main != nullptr ? GetDlgItem(main, kDeviceList) : nullptr;
}

// A buffer in the memory of the process that owns `window`, for messages
// whose pointers the system does not carry across processes.
class RemoteBuffer {
 public:
  RemoteBuffer(HWND window, std::size_t size) : size_(size) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process_ != nullptr)
      address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
  }
  ~RemoteBuffer() {
    if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    if (process_ != nullptr) CloseHandle(process_);
  }
  bool Ok() const { return address_ != nullptr; }
  char* At(std::size_t offset) const { return static_cast<char*>(address_) + offset; }
  void Write(std::size_t offset, const void* data, std::size_t n) const {
    WriteProcessMemory(process_, At(offset), data, n, nullptr);
  }
  std::vector<char> Read(std::size_t offset, std::size_t n) const {
    std::vector<char> out(n, '\0');
    ReadProcessMemory(process_, At(offset), out.data(), n, nullptr);
    return out;
  }

 private:
  std::size_t size_;
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
};

std::string CellText(HWND list, const RemoteBuffer& buffer, int row, int column) {
  constexpr std::size_t kText = 512;
  LVITEMA item{};
  item.iSubItem = column;
  item.pszText = buffer.At(sizeof item);
  item.cchTextMax = kText;
  buffer.Write(0, &item, sizeof item);
  SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(buffer.At(0)));
  std::vector<char> text = buffer.Read(sizeof item, kText);
  text.back() = '\0';
  return text.data();
}

int Rows() {
  HWND list = DeviceList();
  if (list == nullptr) return 1;
  RemoteBuffer buffer(list, 4096);
  if (!buffer.Ok()) return 1;
  const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int row = 0; row < count; ++row)
    std::printf("%s|%s|%s\n", CellText(list, buffer, row, 0).c_str(),
                CellText(list, buffer, row, 1).c_str(), CellText(list, buffer, row, 2).c_str());
  return 0;
}

int Status() {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  HWND bar = FindWindowExA(main, nullptr, STATUSCLASSNAMEA, nullptr);
  if (bar == nullptr) return 1;
  RemoteBuffer buffer(bar, 1024);
  if (!buffer.Ok()) return 1;
  SendMessageA(bar, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(buffer.At(0)));
  std::vector<char> text = buffer.Read(0, 1024);
  text.back() = '\0';
  std::printf("%s\n", text.data());
  return 0;
}

int Select(int row) {
  HWND list = DeviceList();
  if (list == nullptr) return 1;
  RemoteBuffer buffer(list, sizeof(LVITEMA));
  if (!buffer.Ok()) return 1;
  LVITEMA item{};
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  buffer.Write(0, &item, sizeof item);
  return SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                      reinterpret_cast<LPARAM>(buffer.At(0)))
             ? 0
             : 1;
}

int RowPoint(int row) {
  HWND list = DeviceList();
  if (list == nullptr) return 1;
  RemoteBuffer buffer(list, sizeof(RECT));
  if (!buffer.Ok()) return 1;
  RECT r{};
  r.left = LVIR_BOUNDS;
  buffer.Write(0, &r, sizeof r);
  if (!SendMessageA(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                    reinterpret_cast<LPARAM>(buffer.At(0))))
    return 1;
  const std::vector<char> bytes = buffer.Read(0, sizeof r);
  std::memcpy(&r, bytes.data(), sizeof r);
  POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(list, &p);
  std::printf("%ld %ld\n", static_cast<long>(p.x), static_cast<long>(p.y));
  return 0;
}

BOOL CALLBACK PrintStatic(HWND child, LPARAM) {
  char cls[64] = "";
  GetClassNameA(child, cls, sizeof cls);
  char text[1024] = "";
  GetWindowTextA(child, text, sizeof text);
  if (_stricmp(cls, "Static") == 0 && text[0] != '\0') std::printf("%s\n", text);
  return TRUE;
}

// The window's own inputs, for the stress runs: what a user (or a fast
// script) can make the window see, posted or sent, dialogs confirmed or
// cancelled. Every step is bounded in time, so a window that stops answering
// shows as a run that does not end, not as a probe that hangs.
class StressInputs {
 public:
  explicit StressInputs(unsigned seed) : state_(seed * 2654435761u + 1) {}

  // One random input; false once the main window is gone.
  bool Step(HWND main) {
    if (!IsWindow(main)) return false;
    const unsigned kind = Next(14);
    if (std::getenv("QUILLAN_STRESS_TRACE") != nullptr) {
      std::printf("input %u\n", kind);
      std::fflush(stdout);
    }
    switch (kind) {
      case 0: Post(main, WM_COMMAND, 32803); break;                   // Refresh
      case 1: Send(main, WM_COMMAND, 32803); break;
      case 2: PostMessageA(GetDlgItem(main, 32803), BM_CLICK, 0, 0); break;
      case 3: Post(main, WM_COMMAND, 32804); break;                   // stop
      case 4: Key(main, VK_RETURN); break;                            // Enter
      case 5: Post(main, WM_COMMAND, 32805); break;                   // clear
      case 6: Copy(main); break;                                      // right-click copy
      case 7: Dialog(main, WM_COMMAND, 32806, "Filter settings"); break;
      case 8: Dialog(main, WM_COMMAND, 32814, "Please select a network adapter"); break;
      case 9: Dialog(main, WM_SYSCOMMAND, 16, "About Quillan"); break;
      case 10: Dialog(main, WM_COMMAND, 32801, nullptr); break;       // file dialog
      case 11: Send(main, WM_COMMAND, 32804); break;
      case 12:
        if (Next(8) == 0) Key(main, VK_ESCAPE);                       // Esc: ends the program
        break;
      default:
        if (Next(8) == 0) Post(main, WM_SYSCOMMAND, SC_CLOSE);        // the close box
        break;
    }
    Sleep(Next(4) == 0 ? 0 : Next(21));
    return true;
  }

 private:
  unsigned Next(unsigned bound) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 16) % bound;
  }
  static void Post(HWND w, UINT message, WPARAM wParam) { PostMessageA(w, message, wParam, 0); }
  static void Send(HWND w, UINT message, WPARAM wParam) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(w, message, wParam, 0, SMTO_NORMAL, 5000, &answer);
  }
  static void Key(HWND main, WPARAM vk) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    HWND target = GetGUIThreadInfo(thread, &info) && info.hwndFocus ? info.hwndFocus : main;
    PostMessageA(target, WM_KEYDOWN, vk, 1);
    PostMessageA(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
  }
  static void Copy(HWND main) {
    HWND list = GetDlgItem(main, kDeviceList);
    if (list == nullptr || SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) <= 0) return;
    Select(0);
    Post(main, WM_COMMAND, 32821);
  }
  // A dialog of this process other than the main window, visible, by title
  // (null: any).
  struct DialogSearch {
    HWND main;
    const char* title;
    DWORD pid;
    HWND found;
  };
  static BOOL CALLBACK MatchDialog(HWND w, LPARAM param) {
    auto* search = reinterpret_cast<DialogSearch*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char text[256] = "";
    GetWindowTextA(w, text, sizeof text);
    if (pid == search->pid && w != search->main && IsWindowVisible(w) &&
        (search->title == nullptr || std::strcmp(text, search->title) == 0)) {
      search->found = w;
      return FALSE;
    }
    return TRUE;
  }
  static HWND OtherDialog(HWND main, const char* title) {
    DialogSearch search{main, title, 0, nullptr};
    GetWindowThreadProcessId(main, &search.pid);
    EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
  }
  // Opens a dialog with `message`, then confirms or cancels it (or leaves it
  // to the next inputs, which the window must not take meanwhile).
  void Dialog(HWND main, UINT message, WPARAM wParam, const char* title) {
    Post(main, message, wParam);
    HWND dialog = nullptr;
    for (int i = 0; i < 40 && dialog == nullptr && IsWindow(main); ++i) {
      Sleep(25);
      dialog = OtherDialog(main, title);
    }
    if (dialog == nullptr) return;
    Sleep(Next(30));
    switch (Next(4)) {
      case 0: PostMessageA(dialog, WM_COMMAND, IDOK, 0); break;
      case 1: PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0); break;
      case 2: PostMessageA(dialog, WM_CLOSE, 0, 0); break;
      default: {
        // The adapter dialog's own OK, after a choice when there is one.
        HWND combo = GetDlgItem(dialog, 1007);
        if (combo != nullptr) SendMessageA(combo, CB_SETCURSEL, Next(2), 0);
        if (HWND ok = GetDlgItem(dialog, 1008)) PostMessageA(ok, BM_CLICK, 0, 0);
        else PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        break;
      }
    }
  }

  unsigned state_;
};

int Stress(unsigned seed, int count) {
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  StressInputs inputs(seed);
  for (int i = 0; i < count && inputs.Step(main); ++i) {
  }
  // Whatever the inputs left open, the run ends with a close.
  PostMessageA(main, WM_CLOSE, 0, 0);
  return 0;
}

int Usage() {
  std::fprintf(stderr, "usage: probe wait|gone|visible|text|press|rows|status|click|command|select|close|key ...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string verb = argv[1];
  if (verb == "wait" && argc >= 4) {
    const bool visible = argc >= 5 && std::strcmp(argv[4], "visible") == 0;
    return WaitTop(argv[2], std::atof(argv[3]), visible) != nullptr ? 0 : 1;
  }
  if (verb == "gone" && argc == 4) {
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(std::atof(argv[3]) * 1000);
    while (FindTop(argv[2]) != nullptr) {
      if (static_cast<LONG>(GetTickCount() - deadline) > 0) return 1;
      Sleep(50);
    }
    return 0;
  }
  if (verb == "visible" && argc == 3) {
    HWND w = FindTop(argv[2]);
    std::printf("%d\n", w != nullptr && IsWindowVisible(w) ? 1 : 0);
    return 0;
  }
  if (verb == "text" && argc == 3) {
    HWND w = FindTop(argv[2]);
    if (w == nullptr) return 1;
    EnumChildWindows(w, &PrintStatic, 0);
    return 0;
  }
  if (verb == "owned" && argc == 3) {
    HWND w = FindTop(argv[2]);
    if (w == nullptr) return 1;
    std::printf("%d\n", GetWindow(w, GW_OWNER) != nullptr ? 1 : 0);
    return 0;
  }
  if (verb == "press" && argc == 4) {
    HWND w = FindTop(argv[2]);
    HWND button = w != nullptr ? GetDlgItem(w, std::atoi(argv[3])) : nullptr;
    if (button == nullptr) return 1;
    PostMessageA(button, BM_CLICK, 0, 0);
    return 0;
  }
  if (verb == "rows" && argc == 2) return Rows();
  if (verb == "status" && argc == 2) return Status();
  if (verb == "select" && argc == 3) return Select(std::atoi(argv[2]));
  if (verb == "rowpoint" && argc == 3) return RowPoint(std::atoi(argv[2]));
  if (verb == "stress" && argc == 4)
    return Stress(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)), std::atoi(argv[3]));
  HWND main = MainWindow();
  if (main == nullptr) return 1;
  if (verb == "click" && argc == 3) {
    HWND button = GetDlgItem(main, std::atoi(argv[2]));
    if (button == nullptr) return 1;
    PostMessageA(button, BM_CLICK, 0, 0);
    return 0;
  }
  if (verb == "command" && argc == 3) {
    PostMessageA(main, WM_COMMAND, static_cast<WPARAM>(std::atoi(argv[2])), 0);
    return 0;
  }
  if (verb == "close" && argc == 2) {
    PostMessageA(main, WM_CLOSE, 0, 0);
    return 0;
  }
  if (verb == "key" && argc == 3) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(main, nullptr);
    HWND target = GetGUIThreadInfo(thread, &info) && info.hwndFocus ? info.hwndFocus : main;
    const auto vk = static_cast<WPARAM>(std::atoi(argv[2]));
    PostMessageA(target, WM_KEYDOWN, vk, 1);
    PostMessageA(target, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    return 0;
  }
  return Usage();
}
