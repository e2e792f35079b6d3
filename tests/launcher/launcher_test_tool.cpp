// What the launcher tests do as another Windows program would:
//   launcher_test_tool start <program file> <command line>
//       starts the program with CreateProcessW under that command line (as a
//       shell or a shortcut may), passes the standard handles on, waits,
//       returns its exit code
//   launcher_test_tool start-held <program file> <command line>
//       the same while it holds the program file open with delete access,
//       which lets the system start it but not the C runtime open it to read
//   launcher_test_tool change <file>
//       tries to open the file for writing, to delete it and to rename it;
//       prints what succeeded and returns 0 only when nothing did
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::wstring Wide(const char* text) {
  std::wstring wide(std::strlen(text) + 1, L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
  wide.resize(n > 0 ? static_cast<std::size_t>(n - 1) : 0);
  return wide;
}

int Start(const char* program, const char* command_line, bool held) {
  const std::wstring application = Wide(program);
  HANDLE hold = INVALID_HANDLE_VALUE;
  if (held) {
    hold = CreateFileW(application.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hold == INVALID_HANDLE_VALUE) {
      std::fprintf(stderr, "cannot hold %s: error %lu\n", program, GetLastError());
      return 99;
    }
  }
  std::wstring command = Wide(command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::fprintf(stderr, "cannot start %s: error %lu\n", program, GetLastError());
    if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
    return 99;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
  return static_cast<int>(code);
}

int Change(const char* path) {
  int succeeded = 0;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    std::printf("opened for writing\n");
    CloseHandle(file);
    ++succeeded;
  }
  const std::string moved = std::string(path) + ".moved";
  if (MoveFileA(path, moved.c_str())) {
    std::printf("renamed\n");
    MoveFileA(moved.c_str(), path);
    ++succeeded;
  }
  if (DeleteFileA(path)) {
    std::printf("deleted\n");
    ++succeeded;
  }
  return succeeded == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "start") == 0) return Start(argv[2], argv[3], false);
  if (argc == 4 && std::strcmp(argv[1], "start-held") == 0) return Start(argv[2], argv[3], true);
  if (argc == 3 && std::strcmp(argv[1], "change") == 0) return Change(argv[2]);
  std::fprintf(stderr, "usage: launcher_test_tool start|start-held <program file> <command line>\n"
                       "       launcher_test_tool change <file>\n");
  return 99;
}
