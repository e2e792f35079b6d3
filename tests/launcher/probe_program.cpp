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
  // Bounded, so that a failed test leaves nothing running for long.
  for (int waited = 0; !stop.empty() && waited < 60000; waited += 50) {
    if (GetFileAttributesA(stop.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(50);
  }
  report.Line("probe", "ended");
  return 0;
}
