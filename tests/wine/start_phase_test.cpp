// The window while its first scan starts and the worker shows a box: what
// reaches the window then (a close, a stop, a Refresh, another copy's start
// signal) is taken at the right time, and the window ends when asked to.
// Run in namespaces where the worker's start shows a box: with `lo` down
// (StartPhaseLoDown.*) and with seventeen adapters (StartPhaseManyAdapters.*).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "window_harness.h"

namespace quillan::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr char kErrorCaption[] = "Error";

HWND WaitVisible(const char* title, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindOwnVisibleWindow(title)) != nullptr; }, limit);
  return found;
}

// Presses OK on every worker box until none has shown for a while.
int AcknowledgeBoxes() {
  int pressed = 0;
  while (HWND box = WaitVisible(kErrorCaption, std::chrono::milliseconds(1500))) {
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    WaitUntil([&] { return !IsWindowVisible(box); }, std::chrono::seconds(5));
    ++pressed;
  }
  return pressed;
}

bool SendWithin(HWND window, UINT message, WPARAM wParam, UINT ms) {
  DWORD_PTR answer = 0;
  return SendMessageTimeoutA(window, message, wParam, 0, SMTO_NORMAL, ms, &answer) != 0;
}

// Runs the window modally while `driver` acts from another thread; the main
// window may not be visible yet when the driver starts.
INT_PTR RunDriven(CDialog& dialog, const std::function<void()>& driver) {
  std::thread t(driver);
  const INT_PTR result = dialog.DoModal();
  t.join();
  return result;
}

std::string Status(const CMarlinDlg& dialog) { return dialog.StatusBar().GetPaneText(0); }

TEST(StartPhaseLoDown, CloseSentWhileTheWorkersBoxIsUpEndsTheProgramAfterOk) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  bool closeAnswered = false;
  Clock::time_point okAt{};
  const INT_PTR result = RunDriven(dlg, [&] {
    HWND box = WaitVisible(kErrorCaption);
    ASSERT_NE(nullptr, box);
    HWND main = FindOwnWindow(kMainTitle, "#32770");
    closeAnswered = SendWithin(main, WM_CLOSE, 0, 3000);
    okAt = Clock::now();
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  });
  const double seconds = std::chrono::duration<double>(Clock::now() - okAt).count();
  EXPECT_TRUE(closeAnswered);  // at once, not only after the box
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(IDCANCEL, result);
  EXPECT_TRUE(dlg.destroyed);
  EXPECT_TRUE(dlg.workerEndedAtDestroy);
  EXPECT_FALSE(dlg.logOpenAtDestroy);
}

// Another copy of the program sets the start event of the same name all the
// time, or holds the name with an object of another kind so that this copy
// cannot make its event: the window still waits for its own worker, which
// gives up, and opens idle after the box.
struct OtherCopy {
  const char* name;
  bool signals;  // else: the name is taken by a mutex
};
const OtherCopy kOtherCopies[] = {{"Signalling", true}, {"HoldingTheNameWithAMutex", false}};

class StartPhaseOtherCopy : public ::testing::TestWithParam<OtherCopy> {};

TEST_P(StartPhaseOtherCopy, NeverTakesTheOtherCopysSignalForItsOwn) {
  ScratchDirectory dir;
  std::atomic<bool> stop{false};
  HANDLE named = GetParam().signals ? CreateEventA(nullptr, FALSE, FALSE, "ThreadStartCap")
                                    : CreateMutexA(nullptr, FALSE, "ThreadStartCap");
  ASSERT_NE(nullptr, named);
  std::thread otherCopy([&] {
    while (GetParam().signals && !stop) {
      SetEvent(named);
      Sleep(1);
    }
  });
  ObservedDlg dlg;
  bool mainVisibleWithBox = true;
  std::string statusWithBox, statusAfter;
  RunDriven(dlg, [&] {
    HWND box = WaitVisible(kErrorCaption);
    ASSERT_NE(nullptr, box);
    Sleep(300);  // time for a stolen signal to show
    HWND main = FindOwnWindow(kMainTitle, "#32770");
    mainVisibleWithBox = IsWindowVisible(main) != FALSE;
    statusWithBox = Status(dlg);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    ASSERT_NE(nullptr, WaitVisible(kMainTitle));
    Sleep(200);
    statusAfter = Status(dlg);
    PostMessageA(main, WM_CLOSE, 0, 0);
  });
  stop = true;
  otherCopy.join();
  CloseHandle(named);
  EXPECT_EQ(GetParam().signals, dlg.StartEventMade());
  EXPECT_FALSE(mainVisibleWithBox);
  EXPECT_EQ("Ready...", statusWithBox);
  EXPECT_EQ("Ready...", statusAfter);
  EXPECT_EQ(kScanIdle, dlg.ScanState());
}

INSTANTIATE_TEST_SUITE_P(StartPhaseLoDown, StartPhaseOtherCopy, ::testing::ValuesIn(kOtherCopies),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop that reaches the window while the worker is still starting (here:
// while it warns about the seventeenth adapter) is kept: the worker ends
// instead of capturing.
TEST(StartPhaseManyAdapters, StopSentWhileStartingIsKept) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  bool stopAnswered = false;
  int boxes = 0;
  bool workerEnded = false;
  std::string status;
  RunDriven(dlg, [&] {
    HWND box = WaitVisible(kErrorCaption);
    ASSERT_NE(nullptr, box);
    HWND main = FindOwnWindow(kMainTitle, "#32770");
    stopAnswered = SendWithin(main, WM_COMMAND, ID_STOP_SCAN, 3000);
    boxes = AcknowledgeBoxes();
    ASSERT_NE(nullptr, WaitVisible(kMainTitle));
    workerEnded = WaitUntil([&] { return !dlg.WorkerRunning(); }, std::chrono::seconds(3));
    status = Status(dlg);
    PostMessageA(main, WM_CLOSE, 0, 0);
  });
  EXPECT_TRUE(stopAnswered);
  EXPECT_GE(boxes, 1);
  EXPECT_TRUE(workerEnded);
  EXPECT_EQ("Ready...", status);
}

// A Refresh that reaches the window while it waits for the worker's start is
// not nested into that wait: one worker captures afterwards, and a close
// ends the program at once.
TEST(StartPhaseManyAdapters, RefreshSentWhileStartingIsNotNested) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  std::string status;
  Clock::time_point closedAt{};
  RunDriven(dlg, [&] {
    HWND box = WaitVisible(kErrorCaption);
    ASSERT_NE(nullptr, box);
    HWND main = FindOwnWindow(kMainTitle, "#32770");
    SendWithin(main, WM_COMMAND, ID_START_SCAN, 3000);
    SendWithin(main, WM_COMMAND, ID_START_SCAN, 3000);
    AcknowledgeBoxes();
    ASSERT_NE(nullptr, WaitVisible(kMainTitle));
    status = Status(dlg);
    closedAt = Clock::now();
    PostMessageA(main, WM_CLOSE, 0, 0);
  });
  EXPECT_LT(std::chrono::duration<double>(Clock::now() - closedAt).count(), 5.0);
  EXPECT_EQ("Cap...", status);
  EXPECT_TRUE(dlg.workerEndedAtDestroy);
}

}  // namespace
}  // namespace quillan::test
