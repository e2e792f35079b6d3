// The launcher's calls on a real Windows machine.
#pragma once

#include <windows.h>

#include "launcher_system.h"

namespace quillan::launcher {

// The installer starts shown normally in a console of its own; every other
// field of its STARTUPINFO is zero.
STARTUPINFOW InstallerStartupInfo();

class Win32LauncherSystem : public LauncherSystem {
 public:
  bool Exists(const char* path) override;
  void MakeDirectory(const char* path) override;
  void Print(const char* text) override;
  void* Allocate(std::size_t size) override;
  void Free(void* block) override;
  void RunConsoleCommand(const char* command) override;

  std::FILE* OpenOwnFile() override;
  std::string SystemDirectory() override;

  PayloadFile* CreateForWriting(const char* path) override;
  void Write(PayloadFile* file, const void* bytes, std::size_t count) override;
  PayloadFile* HoldForStart(PayloadFile* written, const char* path) override;
  std::size_t Read(PayloadFile* file, void* bytes, std::size_t count) override;
  void Release(PayloadFile* file) override;

  void ShowBox(const wchar_t* text, const wchar_t* title) override;
  StartedProcess* StartInstaller(wchar_t* commandLine) override;
  void WaitAndClose(StartedProcess* process) override;
  void StartProgram(const char* path) override;
};

}  // namespace quillan::launcher
