// Every way out of the window stops the scan worker and waits for its end
// before the log is closed and the window goes.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <ostream>
#include <string>

#include "window_harness.h"

namespace quillan::test {
namespace {

struct WayOut {
  const char* name;
  std::function<void(HWND)> act;
  INT_PTR result;
};

// Keys go to the control that has the focus, as real ones do. GetFocus would see only the calling
// thread's windows, and the script runs on another one.
HWND Focused(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return info.hwndFocus != nullptr ? info.hwndFocus : window;
}

// Bit 0 is a repeat count of 1. The key-up also sets bits 30 and 31 (was down, now released),
// hence 0xC0000001.
void PostKey(HWND target, UINT down, UINT up, WPARAM vk, LPARAM flags) {
  PostMessageA(target, down, vk, 1 | flags);
  PostMessageA(target, up, vk, static_cast<LPARAM>(0xC0000001u) | flags);
}

// KF_ALTDOWN is a flag of the high word, so shifting it by 16 sets bit 29, the mark that Alt is
// held.
const WayOut kWaysOut[] = {
    {"Escape", [](HWND w) { PostKey(Focused(w), WM_KEYDOWN, WM_KEYUP, VK_ESCAPE, 0); }, IDCANCEL},
    {"CloseBox", [](HWND w) { PostMessageA(w, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
    {"AltF4",
     [](HWND w) { PostKey(Focused(w), WM_SYSKEYDOWN, WM_SYSKEYUP, VK_F4, KF_ALTDOWN << 16); },
     IDCANCEL},
    {"CloseLogCommand", [](HWND w) { PostMessageA(w, WM_COMMAND, ID_CLOSE_LOG, 0); }, IDOK},
};

void PrintTo(const WayOut& c, std::ostream* os) { *os << c.name; }

class WaysOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(WaysOut, EndTheWorkerBeforeTheLogAndTheWindowGo) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  bool runningBefore = false;
  const INT_PTR result = RunWindow(dlg, [&](HWND w) {
    runningBefore = dlg.WorkerRunning();
    GetParam().act(w);
    // Without this wait the script would return early and RunWindow's own WM_CLOSE could end the
    // window in place of the way under test.
    WaitUntil([&] { return dlg.destroyed.load(); });
  });
  EXPECT_TRUE(runningBefore);
  EXPECT_EQ(result, GetParam().result);
  EXPECT_TRUE(dlg.destroyed);
  EXPECT_TRUE(dlg.workerEndedAtDestroy);
  EXPECT_FALSE(dlg.logOpenAtDestroy);

  // Nothing reaches the log after it was closed.
  const std::string log = dir.Read("Quillan.log");
  // The window is gone by now but the dialog object still lives, so the call can be made directly.
  dlg.WriteLogLine("late entry\n");
  EXPECT_EQ(dir.Read("Quillan.log"), log);
  EXPECT_NE(log.find("Ver 1.0.7 Start\r\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Window, WaysOut, ::testing::ValuesIn(kWaysOut),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillan::test
