// The standard help command: the main window has no entry for it, so it goes
// on to the application object, whose handler shows nothing (the program has
// no help content). The window stays, and no other window opens.
#include <gtest/gtest.h>
#include <windows.h>

#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

#include "marlin_app.h"
#include "window_harness.h"

namespace quillan::test {
namespace {

// The application as the program runs it, noting the commands that reach its
// table and whether the table took them.
class WatchedApp : public CMarlinApp {
 public:
  struct Reached {
    UINT id;
    bool taken;
  };

  bool OnCmdMsg(WPARAM wParam, LPARAM lParam) override {
    const bool taken = CMarlinApp::OnCmdMsg(wParam, lParam);
    std::lock_guard<std::mutex> hold(m_mutex);
    m_reached.push_back({LOWORD(wParam), taken});
    return taken;
  }

  std::vector<Reached> TakeReached() {
    std::lock_guard<std::mutex> hold(m_mutex);
    return std::exchange(m_reached, {});
  }

 private:
  std::mutex m_mutex;
  std::vector<Reached> m_reached;
};

struct OtherWindows {
  HWND main;
  int visible;
};

BOOL CALLBACK CountOther(HWND window, LPARAM param) {
  auto* c = reinterpret_cast<OtherWindows*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId() && window != c->main && IsWindowVisible(window)) ++c->visible;
  return TRUE;
}

// Visible top-level windows of this process other than `main`.
int OtherVisibleWindows(HWND main) {
  OtherWindows count{main, 0};
  EnumWindows(&CountOther, reinterpret_cast<LPARAM>(&count));
  return count.visible;
}

struct CommandCase {
  const char* name;
  UINT id;
  UINT code;  // 0 menu, 1 accelerator
  bool reachesApp;
  bool takenByApp;
};

constexpr CommandCase kCases[] = {
    {"help from a menu", ID_HELP, 0, true, true},
    {"help from an accelerator", ID_HELP, 1, true, true},
    // A command of menu 134 that nobody handles: it reaches the app, which
    // leaves it.
    {"about item of the menu", ID_ABOUT, 0, true, false},
    // The window's own command never goes on to the application.
    {"clear records", ID_CLEAR_RECORDS, 0, false, false},
};

TEST(HelpCommand, GoesFromTheWindowToTheApplicationsHandler) {
  ScratchDirectory dir;
  WatchedApp app;
  struct Seen {
    std::vector<WatchedApp::Reached> reached;
    bool alive = false;
    int otherWindows = -1;
  };
  std::vector<Seen> seen;
  bool mainWindowIsTheDialog = false;
  const BOOL started = RunProgram(app, [&](HWND w) {
    mainWindowIsTheDialog = app.m_pMainWnd != nullptr && app.m_pMainWnd->m_hWnd == w;
    app.TakeReached();
    for (const CommandCase& c : kCases) {
      // Sent: the command has been handled when the call returns.
      SendMessageA(w, WM_COMMAND, MAKEWPARAM(c.id, c.code), 0);
      Seen s;
      s.reached = app.TakeReached();
      // Anything the command opened or posted has had time to show.
      Sleep(300);
      s.alive = IsWindow(w) && IsWindowVisible(w);
      s.otherWindows = OtherVisibleWindows(w);
      seen.push_back(s);
    }
  });

  EXPECT_EQ(started, FALSE);  // the program ends without a message loop
  EXPECT_TRUE(mainWindowIsTheDialog);
  EXPECT_EQ(app.m_pMainWnd, nullptr);
  ASSERT_EQ(seen.size(), std::size(kCases));
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const CommandCase& c = kCases[i];
    SCOPED_TRACE(c.name);
    if (c.reachesApp) {
      ASSERT_EQ(seen[i].reached.size(), 1u);
      EXPECT_EQ(seen[i].reached[0].id, c.id);
      EXPECT_EQ(seen[i].reached[0].taken, c.takenByApp);
    } else {
      EXPECT_TRUE(seen[i].reached.empty());
    }
    EXPECT_TRUE(seen[i].alive);
    EXPECT_EQ(seen[i].otherWindows, 0);
  }
}

}  // namespace
}  // namespace quillan::test
