// The window's activity log: Quillan.log in the current directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <regex>
#include <string>

#include "window_harness.h"

namespace quillan::test {
namespace {

const char kStamp[] = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}";

std::string StartLine() { return std::string(kStamp) + " Ver 1\\.0\\.7 Start\r\n"; }

std::string MarkerEntry() {
  return std::string(kStamp) +
         " ------------------ Refresh, restart to find ------------------\r\n\r\n";
}

void RunAndRefresh(int refreshes) {
  ObservedDlg dlg;
  RunWindow(dlg, [&](HWND w) {
    for (int i = 0; i < refreshes; ++i) SendMessageA(w, WM_COMMAND, ID_START_SCAN, 0);
  });
}

TEST(ActivityLogWindow, StartLineThenOneMarkerPerRefreshWithCrLf) {
  ScratchDirectory dir;
  RunAndRefresh(2);
  const std::string log = dir.Read("Quillan.log");
  EXPECT_TRUE(std::regex_match(log, std::regex(StartLine() + MarkerEntry() + MarkerEntry())))
      << log;
}

TEST(ActivityLogWindow, AppendsAcrossRuns) {
  ScratchDirectory dir;
  {
    std::FILE* f = std::fopen("Quillan.log", "wb");
    std::fputs("earlier content\r\n", f);
    std::fclose(f);
  }
  RunAndRefresh(0);
  RunAndRefresh(1);
  const std::string log = dir.Read("Quillan.log");
  EXPECT_TRUE(std::regex_match(
      log, std::regex("earlier content\r\n" + StartLine() + StartLine() + MarkerEntry())))
      << log;
}

TEST(ActivityLogWindow, LivesInTheCurrentDirectory) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  std::string path;
  bool open = false;
  RunWindow(dlg, [&](HWND) {
    path = dlg.LogPath();
    open = dlg.LogOpen();
  });
  char current[MAX_PATH] = "";
  GetCurrentDirectoryA(MAX_PATH, current);
  EXPECT_EQ(path, std::string(current) + "\\Quillan.log");
  EXPECT_TRUE(open);
}

TEST(ActivityLogWindow, ALogThatCannotBeOpenedLeavesTheScanWorking) {
  ScratchDirectory dir;
  CreateDirectoryA("Quillan.log", nullptr);  // a directory where the file would be
  ObservedDlg dlg;
  bool open = true;
  std::string status;
  RunWindow(dlg, [&](HWND w) {
    open = dlg.LogOpen();
    SendMessageA(w, WM_COMMAND, ID_START_SCAN, 0);
    status = dlg.StatusBar().GetPaneText(0);
  });
  RemoveDirectoryA("Quillan.log");
  EXPECT_FALSE(open);
  EXPECT_EQ(status, "Cap...");
}

}  // namespace
}  // namespace quillan::test
