// Orders of messages that reach the main window while it closes or while a
// modal dialog runs over it: no command runs after the close has begun, the
// dialogs are owned by the main window and disable it as the platform's own
// modal runs do, and a close under a dialog ends the program.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "log_format.h"
#include "window_harness.h"

namespace quillan::test {
namespace {

using Clock = std::chrono::steady_clock;

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

TEST(Reentry, CommandPostedAfterTheCloseIsNotTaken) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  RunWindow(dlg, [&](HWND w) {
    PostMessageA(w, WM_CLOSE, 0, 0);
    PostMessageA(w, WM_COMMAND, ID_START_SCAN, 0);
    PostMessageA(w, WM_COMMAND, ID_FILTER_SETTINGS, 0);
    WaitUntil([&] { return dlg.destroyed.load(); });
  });
  EXPECT_TRUE(dlg.destroyed);
  EXPECT_TRUE(dlg.workerEndedAtDestroy);
  EXPECT_FALSE(dlg.WorkerRunning());
  EXPECT_EQ(0, Count(dir.Read("Quillan.log"), kRefreshMarker));
}

// Refresh posted and sent, stop and Enter, from two threads in quick
// succession: the window keeps one scan at most and still ends on a close.
TEST(Reentry, RapidInputsLeaveAWindowThatEndsOnClose) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  double closeSeconds = -1;
  RunWindow(dlg, [&](HWND w) {
    auto inputs = [w](int seed) {
      for (int i = 0; i < 25; ++i) {
        DWORD_PTR answer = 0;
        switch ((i * 7 + seed) % 4) {
          case 0: PostMessageA(w, WM_COMMAND, ID_START_SCAN, 0); break;
          case 1:
            SendMessageTimeoutA(w, WM_COMMAND, ID_START_SCAN, 0, SMTO_NORMAL, 5000, &answer);
            break;
          case 2: PostMessageA(w, WM_COMMAND, ID_STOP_SCAN, 0); break;
          default: PostMessageA(w, WM_COMMAND, IDOK, 0); break;
        }
        if (i % 5 == 0) Sleep(1);
      }
    };
    std::thread other(inputs, 1);
    inputs(2);
    other.join();
    Settle(dlg, w);
    const auto closed = Clock::now();
    PostMessageA(w, WM_CLOSE, 0, 0);
    if (WaitUntil([&] { return dlg.destroyed.load(); }, std::chrono::seconds(10)))
      closeSeconds = std::chrono::duration<double>(Clock::now() - closed).count();
  });
  EXPECT_GE(closeSeconds, 0.0);
  EXPECT_LT(closeSeconds, 5.0);
  EXPECT_TRUE(dlg.workerEndedAtDestroy);
}

// The application object as the program has it, with the window under test as
// its main window.
class MainWindowApp : public CWinApp {
 public:
  explicit MainWindowApp(CWnd& main) { m_pMainWnd = &main; }
  BOOL InitInstance() override { return FALSE; }
};

struct ModalCase {
  const char* name;
  UINT message;
  WPARAM wParam;
};
const ModalCase kModalCases[] = {
    {"AboutBox", WM_SYSCOMMAND, IDM_ABOUTBOX},
    {"FilterDialog", WM_COMMAND, ID_FILTER_SETTINGS},
    {"AdapterDialog", WM_COMMAND, ID_ADAPTER_SETTINGS},
    {"FileDialog", WM_COMMAND, ID_OPEN_RECORD},
};

// A dialog of this process, shown, other than `main`.
HWND OtherDialog(HWND main) {
  return FindOwnWindowWhere([main](HWND window) {
    char cls[32] = "";
    GetClassNameA(window, cls, sizeof cls);
    return window != main && IsWindowVisible(window) && std::string(cls) == "#32770";
  });
}

class ModalRuns : public ::testing::TestWithParam<ModalCase> {};

TEST_P(ModalRuns, OwnAndDisableTheMainWindowAndEndWithItsClose) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  MainWindowApp app(dlg);
  bool ownedByMain = false;
  bool mainEnabled = true;
  int markersAfterRefresh = -1;
  double closeSeconds = -1;
  RunWindow(dlg, [&](HWND w) {
    PostMessageA(w, GetParam().message, GetParam().wParam, 0);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = OtherDialog(w)) != nullptr; }));
    ownedByMain = GetWindow(dialog, GW_OWNER) == w;
    mainEnabled = IsWindowEnabled(w) != FALSE;
    // Refresh reaching the window anyway (a posted command) is not taken
    // while the dialog runs.
    PostMessageA(w, WM_COMMAND, ID_START_SCAN, 0);
    Settle(dlg, w);
    markersAfterRefresh = Count(dir.Read("Quillan.log"), kRefreshMarker);
    const auto closed = Clock::now();
    PostMessageA(w, WM_CLOSE, 0, 0);
    if (WaitUntil([&] { return dlg.destroyed.load(); }, std::chrono::seconds(10)))
      closeSeconds = std::chrono::duration<double>(Clock::now() - closed).count();
  });
  EXPECT_TRUE(ownedByMain);
  EXPECT_FALSE(mainEnabled);
  EXPECT_EQ(0, markersAfterRefresh);
  EXPECT_GE(closeSeconds, 0.0);
  EXPECT_LT(closeSeconds, 5.0);
  EXPECT_TRUE(dlg.workerEndedAtDestroy);
}

INSTANTIATE_TEST_SUITE_P(Window, ModalRuns, ::testing::ValuesIn(kModalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillan::test
