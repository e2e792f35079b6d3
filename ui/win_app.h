// The application object: a program defines one static object of a class
// derived from CWinApp and calls its Run from WinMain.
#pragma once

#include <windows.h>

#include <string>

#include "wnd.h"

namespace quillan {

class CWinApp {
 public:
  CWinApp();
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // The program's start: returns false when the program is to end without a
  // message loop of its own (a dialog-based program ends so).
  virtual BOOL InitInstance() = 0;

  // WinMain's body: InitInstance, then a message loop only when it asked for
  // one. Returns the process's exit code.
  int Run();

  // The window that stands for the application (owner of its boxes).
  CWnd* m_pMainWnd = nullptr;

  // Commands that no window took come here (the application's own command
  // table). Returns true when the application handled the command.
  virtual bool OnCmdMsg(WPARAM wParam, LPARAM lParam);

  // The platform's help command: the program has no help content to show.
  void OnHelp() {}

  // The program's application object, or null while there is none.
  static CWinApp* Current();
};

// The window that a modal run without an owner of its own takes as owner:
// the application's main window, when there is one with a window.
HWND DefaultModalOwner();

// The module that holds the program's resources (templates, menus, icons).
HINSTANCE ResourceInstance();

// The name of the program's executable file without directory and extension.
std::string ProgramName();

}  // namespace quillan
