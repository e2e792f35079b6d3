#include "win32_launcher_system.h"

#include <direct.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "system_directory.h"

namespace quillan::launcher {

namespace {

struct Win32File : PayloadFile {
  explicit Win32File(HANDLE h) : handle(h) {}
  HANDLE handle;
};

struct Win32Process : StartedProcess {
  explicit Win32Process(const PROCESS_INFORMATION& i) : info(i) {}
  PROCESS_INFORMATION info;
};

HANDLE HandleOf(PayloadFile* file) { return static_cast<Win32File*>(file)->handle; }

// The path of the launcher's own module at whatever length, empty when the
// system does not tell it.
std::wstring OwnModulePath() {
  // The longest path Windows knows, and the terminator.
  constexpr std::size_t kLongestPath = 32768;
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    if (path.size() >= kLongestPath) return {};
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
}

// A path of MAX_PATH characters or more opens only in the extended form.
std::wstring ExtendedLengthPath(const std::wstring& path) {
  if (path.size() < MAX_PATH || path.rfind(LR"(\\?\)", 0) == 0) return path;
  if (path.rfind(LR"(\\)", 0) == 0) return LR"(\\?\UNC\)" + path.substr(2);
  return LR"(\\?\)" + path;
}

}  // namespace

STARTUPINFOW InstallerStartupInfo() {
  STARTUPINFOW info{};
  info.cb = sizeof info;
  info.dwFlags = STARTF_USESHOWWINDOW;
  info.wShowWindow = SW_SHOWNORMAL;
  return info;
}
// 68 bytes in the shipped 32-bit launcher; 104 in the 64-bit test build.
static_assert(sizeof(STARTUPINFOW) == (sizeof(void*) == 4 ? 68 : 104), "STARTUPINFOW of another size");

bool Win32LauncherSystem::Exists(const char* path) { return _access(path, 0) == 0; }

void Win32LauncherSystem::MakeDirectory(const char* path) { _mkdir(path); }

// Flushed at once so that a redirected output keeps the order of the steps,
// also against the console message that the command interpreter writes.
void Win32LauncherSystem::Print(const char* text) {
  std::printf("%s", text);
  std::fflush(stdout);
}

void* Win32LauncherSystem::Allocate(std::size_t size) { return std::malloc(size); }

void Win32LauncherSystem::Free(void* block) { std::free(block); }

void Win32LauncherSystem::RunConsoleCommand(const char* command) { std::system(command); }

std::FILE* Win32LauncherSystem::OpenOwnFile() {
  const std::wstring path = ExtendedLengthPath(OwnModulePath());
  return path.empty() ? nullptr : _wfopen(path.c_str(), L"rb");
}

std::string Win32LauncherSystem::SystemDirectory() { return SystemDirectoryA(); }

// A name planted in advance by someone else (a link to another file, or a file
// whose access rights let others in) is removed rather than written through,
// so the file is always new and the launcher's own. A running program's file
// cannot be removed; the creation then fails as the truncation would.
PayloadFile* Win32LauncherSystem::CreateForWriting(const char* path) {
  DeleteFileA(path);
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return new Win32File(handle);
}

void Win32LauncherSystem::Write(PayloadFile* file, const void* bytes, std::size_t count) {
  DWORD written = 0;
  WriteFile(HandleOf(file), bytes, static_cast<DWORD>(count), &written, nullptr);
}

PayloadFile* Win32LauncherSystem::HoldForStart(PayloadFile* written, const char* path) {
  CloseHandle(HandleOf(written));
  delete written;
  HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return new Win32File(handle);
}

std::size_t Win32LauncherSystem::Read(PayloadFile* file, void* bytes, std::size_t count) {
  DWORD got = 0;
  if (!ReadFile(HandleOf(file), bytes, static_cast<DWORD>(count), &got, nullptr)) return 0;
  return got;
}

void Win32LauncherSystem::Release(PayloadFile* file) {
  CloseHandle(HandleOf(file));
  delete file;
}

void Win32LauncherSystem::ShowBox(const wchar_t* text, const wchar_t* title) {
  MessageBoxW(nullptr, text, title, MB_OK);
}

StartedProcess* Win32LauncherSystem::StartInstaller(wchar_t* commandLine) {
  STARTUPINFOW startup = InstallerStartupInfo();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                      nullptr, &startup, &info)) {
    return nullptr;
  }
  return new Win32Process(info);
}

void Win32LauncherSystem::WaitAndClose(StartedProcess* process) {
  const PROCESS_INFORMATION& info = static_cast<Win32Process*>(process)->info;
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  delete process;
}

void Win32LauncherSystem::StartProgram(const char* path) { WinExec(path, SW_HIDE); }

}  // namespace quillan::launcher
