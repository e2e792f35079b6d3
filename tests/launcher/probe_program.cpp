// Carried by the test launcher files in place of Quillan.exe. It records how
// the launcher started it (QUILLAN_PROBE_REPORT) and, when QUILLAN_PROBE_STOP
// names a file, keeps running until that file exists, as the discovery program
// runs while its window is open.
#include <windows.h>

#include <string>

#include "start_report.h"

int main() {
  using quillan::launcher::Environment;
  const std::string report_path = Environment("QUILLAN_PROBE_REPORT");
  if (report_path.empty()) return 2;
  const quillan::launcher::StartReport report(report_path);
  report.Line("probe", "started");
  report.Time("start time");
  report.HowStarted();
  char module[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, module, sizeof module);
  report.Line("module", module);

  const std::string stop = Environment("QUILLAN_PROBE_STOP");
  if (!stop.empty()) {
    // Waits in a message loop, as a window's program does: WinExec waits
    // until the program is idle for input. Bounded, so that a failed test
    // leaves nothing running for long.
    SetTimer(nullptr, 0, 50, nullptr);
    MSG message;
    for (int ticks = 0; ticks < 1200 && GetMessageA(&message, nullptr, 0, 0) > 0;) {
      if (message.message != WM_TIMER) continue;
      ++ticks;
      if (GetFileAttributesA(stop.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    }
  }
  report.Line("probe", "ended");
  return 0;
}
