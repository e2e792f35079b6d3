/*
 * Works a modal dialog from a second thread by means of window messages. RunDriven keeps the
 * dialog on the calling thread and hands that thread's id to the driver, which uses it to find the
 * windows. Waiting for a window to appear or vanish rests on the polling in WaitUntil. Helpers
 * that send a message return once the window has handled it; those that post return at once, so a
 * test must then wait for the effect.
 */
#include "dialog_driver.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quillan::test {
namespace {

constexpr int kPollMs = 20;

struct Search {
  std::string caption;
  HWND found;
};

BOOL CALLBACK MatchCaption(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  // Longer captions are cut to 255 characters and would not match.
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  if (IsWindowVisible(window) && search->caption == text) {
    search->found = window;
    // FALSE ends the enumeration, so the first match is kept.
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK CollectDialogs(HWND window, LPARAM lParam) {
  char cls[32] = "";
  GetClassNameA(window, cls, sizeof cls);
  // "#32770" is the system's window class for dialogs, message boxes included.
  if (std::string(cls) == "#32770") reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
  return TRUE;
}

}  // namespace

INT_PTR RunDriven(const std::function<INT_PTR()>& run,
                  const std::function<void(DWORD)>& drive) {
  const DWORD ui = GetCurrentThreadId();
  std::atomic<bool> done{false};
  std::thread driver([&] {
    drive(ui);
    // Cancel whatever the driver left open, innermost first, until the
    // dialog has returned.
    while (!done) {
      std::vector<HWND> dialogs;
      EnumThreadWindows(ui, CollectDialogs, reinterpret_cast<LPARAM>(&dialogs));
      // Posted, not sent, so that this thread cannot block on a dialog and goes on checking
      // `done`.
      for (HWND d : dialogs) PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const INT_PTR result = run();
  // Must come before the join, as the driver loops until it sees this.
  done = true;
  driver.join();
  return result;
}

// The condition is tested before the clock, so it is tried at least once even with a timeout of 0.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
  }
  return true;
}

HWND WaitForWindow(DWORD thread, const std::string& caption, int timeoutMs) {
  Search search{caption, nullptr};
  WaitUntil([&] {
    EnumThreadWindows(thread, MatchCaption, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  }, timeoutMs);
  return search.found;
}

bool WaitGone(HWND window, int timeoutMs) {
  return WaitUntil([&] { return !IsWindow(window); }, timeoutMs);
}

void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void PostClick(HWND dialog, int id) { PostMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Posted so that the dialog's message loop sees the key and can turn Enter or Escape into a
// command; a sent message would bypass it. The key-up value sets the bits for "was down" and
// "being released".
void PressKey(HWND dialog, WORD key) {
  PostMessageA(dialog, WM_KEYDOWN, key, 1);
  PostMessageA(dialog, WM_KEYUP, key, 0xC0000001);
}

void CloseBox(HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }

void Type(HWND dialog, int id, const std::string& text) {
  HWND control = GetDlgItem(dialog, id);
  // Without the cast a char above 0x7F could be sign-extended into a wrong character code.
  for (char c : text) SendMessageA(control, WM_CHAR, static_cast<unsigned char>(c), 1);
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

std::string Text(HWND dialog, int id) {
  char text[512] = "";
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

std::vector<std::string> ComboEntries(HWND dialog, int id) {
  HWND combo = GetDlgItem(dialog, id);
  std::vector<std::string> entries;
  const auto count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    const auto length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    // CB_GETLBTEXT also writes a terminating null, so one extra byte is reserved and then trimmed.
    // An error length of -1 gives an empty string.
    std::string text(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, '\0');
    SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length < 0 ? 0 : length));
    entries.push_back(text);
  }
  return entries;
}

std::string BoxText(HWND box) {
  // The message text of a system message box is its static control 0xFFFF.
  return Text(box, 0xFFFF);
}

}  // namespace quillan::test
