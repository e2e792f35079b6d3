// Runs the real main window the way the program does (a modal dialog on this
// thread) while a script drives it from a second thread with real messages
// and input, and reads it back through the controls.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "marlin_dlg.h"
#include "win_app.h"

namespace quillan::test {

inline constexpr char kMainTitle[] = "Quillan v1.0.7";

// The main window with a few observation points for tests; its behaviour is
// CMarlinDlg's own.
class ObservedDlg : public CMarlinDlg {
 public:
  // Posted: the window's thread sleeps WPARAM ms without handling anything.
  static constexpr UINT kBusy = WM_APP + 1;
  // Posted: counts in `markers`, so a script knows what was posted before
  // has been handled.
  static constexpr UINT kMarker = WM_APP + 2;

  // Sent: the window invalidates itself and gets WM_PAINT, minimised first by
  // the system command when WPARAM is nonzero. Under Xvfb without a window
  // manager Wine restores a minimised window as soon as its thread reads the
  // X server's events, so minimising and painting happen in one turn here.
  static constexpr UINT kPaint = WM_APP + 3;

  std::atomic<int> markers{0};
  std::atomic<bool> busy{false};  // inside a kBusy sleep
  // NM_RCLICK notifications of the device list that were handled, and menu
  // loops that the window entered (a popup was tracked).
  std::atomic<int> rightClicks{0};
  std::atomic<int> menuLoops{0};
  // Of the last kPaint: whether the window was minimised at the paint, the
  // WM_PAINT and WM_ICONERASEBKGND messages that reached the window during
  // it, and whether an update region was left after it.
  std::atomic<bool> iconicAtPaint{false};
  std::atomic<int> paintsInPaint{0};
  std::atomic<int> iconErasesInPaint{0};
  std::atomic<bool> dirtyAfterPaint{false};
  // WM_PAINT and WM_ICONERASEBKGND messages that reached the window; whether
  // the window was minimised and WPARAM a live device context when the last
  // WM_ICONERASEBKGND came.
  std::atomic<int> paints{0};
  std::atomic<int> iconErases{0};
  std::atomic<bool> iconicAtIconErase{false};
  std::atomic<bool> iconEraseHadDc{false};
  // Seen when the window was destroyed.
  std::atomic<bool> destroyed{false};
  std::atomic<bool> workerEndedAtDestroy{false};
  std::atomic<bool> logOpenAtDestroy{true};
 protected:
  bool OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
};

// Runs `dialog` modally; `script` gets the visible window. When the script
// returns with the window still there, the window is closed. Returns the
// dialog's result.
INT_PTR RunWindow(CDialog& dialog, const std::function<void(HWND)>& script);
// The same around the application's own start: `script` gets the main window
// that InitInstance runs. Returns InitInstance's result.
BOOL RunProgram(CWinApp& app, const std::function<void(HWND)>& script);

// Polls `condition` until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A top-level window of this process for which `match` holds, or null.
HWND FindOwnWindowWhere(const std::function<bool(HWND)>& match);
// A top-level window of this process with this title, or null.
HWND FindOwnWindow(const char* title, const char* className = nullptr);
// The same, shown.
HWND FindOwnVisibleWindow(const char* title);

// Posts the marker and waits until the window's thread handled it: all that
// was posted before has been handled too.
bool Settle(ObservedDlg& dialog, HWND window);

// The device list's rows, each "MAC|model|IP".
std::vector<std::string> Rows(const CMarlinDlg& dialog);

// A report as the worker makes it: the host's own send to the window.
void Report(CMarlinDlg& dialog, const char* id, const char* mac, const char* ip,
            bool filtered = false);

// A row's centre in screen coordinates.
POINT RowCentre(const CMarlinDlg& dialog, int row);

// Input as a user gives it: the system's input queue.
void RightClickAt(POINT screen);
void LeftClickAt(POINT screen);
void PressKey(WORD vk, bool alt = false);

// The clipboard's CF_TEXT block: its bytes (GlobalSize of them) or empty
// with ok false when there is none.
struct ClipboardBlock {
  bool ok = false;
  std::string bytes;
};
ClipboardBlock ReadClipboardText();
void PutClipboardText(const char* text);

// A fresh directory made the current one for the test's life.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::string& Path() const { return path_; }
  std::string Read(const char* name) const;

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace quillan::test
