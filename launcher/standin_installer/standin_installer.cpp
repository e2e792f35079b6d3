// The stand-in for the capture-driver installer, placed into launcher files
// built without the real one (which cannot be had on the build machines). It
// installs nothing and says so.
//
// Tests drive it through the environment, which the launcher passes on:
//   QUILLAN_STANDIN_REPORT    file that receives how it was started and what it
//                             did; without it the stand-in only shows its box
//   QUILLAN_STANDIN_DELAY_MS  time it takes before it ends (at most 30 s)
//   QUILLAN_STANDIN_PUT       driver libraries, separated by commas, of
//                             "Packet.dll", "wpcap.dll" (in the system
//                             directory) and "Npcap\Packet.dll",
//                             "Npcap\wpcap.dll" (in its Npcap folder): marker
//                             files of these names that it creates when they
//                             do not exist yet, so that the launcher's check
//                             finds them. It never replaces an existing file.
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "start_report.h"

namespace {

using quillan::launcher::Environment;
using quillan::launcher::StartReport;

constexpr const char* kLibraries[] = {"Packet.dll", "wpcap.dll", "Npcap\\Packet.dll",
                                      "Npcap\\wpcap.dll"};
constexpr char kSystemDirectory[] = "C:\\Windows\\System32\\";
constexpr char kMarker[] = "Quillan stand-in marker, not a capture-driver library.\r\n";

bool PutMarker(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, kMarker, sizeof kMarker - 1, &written, nullptr);
  CloseHandle(file);
  return true;
}

}  // namespace

int main() {
  const std::string report_path = Environment("QUILLAN_STANDIN_REPORT");
  if (report_path.empty()) {
    MessageBoxW(nullptr,
                L"This launcher was built without the capture-driver installer. It carries "
                L"this stand-in, which installs nothing.\n\nInstall the capture driver "
                L"yourself, then start Quillan again.",
                L"Quillan stand-in installer", MB_OK | MB_ICONINFORMATION);
    return 1;
  }

  const StartReport report(report_path);
  report.Line("stand-in installer", "started");
  report.Time("start time");
  report.HowStarted();

  const long delay = std::clamp(std::atol(Environment("QUILLAN_STANDIN_DELAY_MS").c_str()), 0L,
                                30000L);
  Sleep(static_cast<DWORD>(delay));

  std::string put = ",";
  put += Environment("QUILLAN_STANDIN_PUT");
  put += ",";
  for (const char* library : kLibraries) {
    std::string item = ",";
    item += library;
    item += ",";
    if (put.find(item) == std::string::npos) continue;
    const std::string path = std::string(kSystemDirectory) + library;
    if (std::string(library).rfind("Npcap\\", 0) == 0) {
      CreateDirectoryA((std::string(kSystemDirectory) + "Npcap").c_str(), nullptr);
    }
    report.Line(PutMarker(path) ? "placed" : "not placed", path);
  }
  report.Time("end time");
  report.Line("stand-in installer", "ended");
  return 0;
}
