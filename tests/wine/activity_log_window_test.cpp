// The window's activity log: Quillan.log in the current directory.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <regex>
#include <string>

#include "window_harness.h"

namespace quillan::test {
namespace {

// Checks the shape only: a month of 99 would match too. The backslashes are doubled because this
// is regex source.
const char kStamp[] = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}";

std::string StartLine() { return std::string(kStamp) + " Ver 1\\.0\\.7 Start\r\n"; }

std::string MarkerEntry() {
  return std::string(kStamp) +
         " ------------------ Refresh, restart to find ------------------\r\n\r\n";
}

// SendMessageA returns once the window has handled the command, so the refreshes run one after
// another and are done before the window closes. Zero refreshes leave just the start line.
void RunAndRefresh(int refreshes) {
  ObservedDlg dlg;
  RunWindow(dlg, [&](HWND w) {
    for (int i = 0; i < refreshes; ++i) SendMessageA(w, WM_COMMAND, ID_START_SCAN, 0);
  });
}

// regex_match must cover the whole log, so a stray or doubled line fails the test as surely as a
// missing one.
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
    // Binary mode keeps the CR LF as written; text mode on Windows would turn it into CR CR LF and
    // the match below would fail.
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
  // The name is taken by a directory, so opening it as a file for writing fails.
  CreateDirectoryA("Quillan.log", nullptr);  // a directory where the file would be
  ObservedDlg dlg;
  bool open = true;
  std::string status;
  RunWindow(dlg, [&](HWND w) {
    open = dlg.LogOpen();
    // The refresh also has a marker to log, so this covers writing without an open log.
    SendMessageA(w, WM_COMMAND, ID_START_SCAN, 0);
    status = dlg.StatusBar().GetPaneText(0);
  });
  RemoveDirectoryA("Quillan.log");
  EXPECT_FALSE(open);
  EXPECT_EQ(status, "Cap...");
}

constexpr char kEntry[] =
    "ID:1,TotalPacket:1,Protocol:ARP\nSrc:0A:1B:2C:3D:4E:5F,192.168.1.57:--->Dest:"
    "FF:FF:FF:FF:FF:FF,192.168.1.1:--\n";
// Spans a line break that kEntry holds as a bare LF, so finding it also shows the change to CR LF.
constexpr char kEntryInFile[] = "Protocol:ARP\r\nSrc:0A:1B:2C:3D:4E:5F";

bool InLog(const ScratchDirectory& dir, const char* text) {
  return dir.Read("Quillan.log").find(text) != std::string::npos;
}

// An entry waits in memory for a short while only: it reaches the file with
// no further entry, the window open and its thread busy meanwhile.
TEST(ActivityLogWindow, AnEntryReachesTheFileWithinItsTimeLimitWithoutAnother) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  bool inFile = false;
  double waitedMs = 0;
  RunWindow(dlg, [&](HWND w) {
    // Posted, not sent: SendMessageA would return only after the handler had finished, and the
    // busy stretch would be over before the entry is logged.
    PostMessageA(w, ObservedDlg::kBusy, 3000, 0);
    WaitUntil([&] { return dlg.busy.load(); });
    // Taken before the entry is handed over, so the measured time includes the call and the
    // polling of the file, and can only overstate the delay.
    const auto written = std::chrono::steady_clock::now();
    dlg.Sink().LogLine(kEntry);
    inFile = WaitUntil([&] { return InLog(dir, kEntryInFile); }, std::chrono::milliseconds(2000));
    waitedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written)
                   .count();
    EXPECT_TRUE(dlg.busy.load()) << "the window's thread took no part";
    WaitUntil([&] { return !dlg.busy.load(); });
  });
  EXPECT_TRUE(inFile);
  // The limit, with room for a machine that other work slows down.
  EXPECT_LT(waitedMs, kLogHoldLimitMs + 900.0);
}

// A stop and a Refresh put what the log holds in the file before they return.
TEST(ActivityLogWindow, StopAndRefreshWriteTheHeldEntries) {
  ScratchDirectory dir;
  ObservedDlg dlg;
  bool afterStop = false, afterRefresh = false;
  RunWindow(dlg, [&](HWND w) {
    dlg.Sink().LogLine(kEntry);
    SendMessageA(w, WM_COMMAND, ID_STOP_SCAN, 0);
    // Read at once, without WaitUntil: the command's handler has returned by now, so an entry
    // still held in memory shows up as a failure.
    afterStop = InLog(dir, kEntryInFile);
    dlg.Sink().LogLine("second entry\n");
    SendMessageA(w, WM_COMMAND, ID_START_SCAN, 0);
    afterRefresh = InLog(dir, "second entry\r\n\r\n") && InLog(dir, "Refresh, restart to find");
  });
  EXPECT_TRUE(afterStop);
  EXPECT_TRUE(afterRefresh);
}

}  // namespace
}  // namespace quillan::test
