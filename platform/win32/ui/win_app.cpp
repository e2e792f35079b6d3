/*
 * Runs a program's message loop and derives its name from the executable's path. Run returns 0
 * when InitInstance declines.
 */
#include "win_app.h"

namespace quillan {

int CWinApp::Run() {
  if (!InitInstance()) return 0;
  MSG msg;
  // WM_QUIT gives 0 and an error gives -1; both end the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}

bool CWinApp::OnCmdMsg(WPARAM wParam, LPARAM lParam) {
  (void)wParam;
  (void)lParam;
  return false;
}

HINSTANCE ResourceInstance() { return GetModuleHandleA(nullptr); }

std::string ProgramName() {
  char path[MAX_PATH] = "";
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A result of MAX_PATH means a truncated path, which yields an empty name.
  std::string name(path, n < MAX_PATH ? n : 0);
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  // Only the last suffix goes: "scan.v2.exe" becomes "scan.v2".
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace quillan
