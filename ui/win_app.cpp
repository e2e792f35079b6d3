/*
 * Registers the application object, runs its message loop and answers questions about the
 * program's module. The first CWinApp constructed becomes Current, through which DefaultModalOwner
 * reaches the main window. Run calls InitInstance before it pumps messages.
 */
#include "win_app.h"

namespace quillan {

namespace {
// The one application object of the program, as the platform keeps it.
CWinApp* g_application = nullptr;
}  // namespace

CWinApp::CWinApp() {
  if (g_application == nullptr) g_application = this;
}

CWinApp::~CWinApp() {
  // An object built while another was registered must not clear that one's entry.
  if (g_application == this) g_application = nullptr;
}

CWinApp* CWinApp::Current() { return g_application; }

HWND DefaultModalOwner() {
  const CWinApp* app = CWinApp::Current();
  if (app == nullptr || app->m_pMainWnd == nullptr) return nullptr;
  const HWND main = app->m_pMainWnd->m_hWnd;
  return main != nullptr && IsWindow(main) ? main : nullptr;
}

int CWinApp::Run() {
  if (!InitInstance()) return 0;
  MSG msg;
  // GetMessageA gives 0 for WM_QUIT and -1 on error; the test ends the loop for both.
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
  // A result of MAX_PATH means a cut path, and then the name stays empty.
  std::string name(path, n < MAX_PATH ? n : 0);
  // The directory goes first, so a dot in it is not taken for the extension: C:\a.b\tool.v2.exe
  // gives tool.v2.
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace quillan
