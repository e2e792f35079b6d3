/*
 * Reads environment variables and appends facts about the running process to a text report. Time
 * and HowStarted pass their values to Line, which opens, writes and closes the file on each call,
 * so no handle is kept and an unopenable file just drops the line.
 */
#include "start_report.h"

#include <windows.h>

#include <cstdio>

namespace quillan::launcher {

std::string Environment(const char* name) {
  char value[1024];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  // On success the length leaves out the terminator; for a short buffer it is the size needed. So
  // 1023 characters still fit, and a longer value reads as empty.
  if (length == 0 || length >= sizeof value) return {};
  return std::string(value, length);
}

void StartReport::Line(const std::string& key, const std::string& value) const {
  std::FILE* file = std::fopen(path_.c_str(), "ab");
  if (file == nullptr) return;
  std::fprintf(file, "%s=%s\n", key.c_str(), value.c_str());
  std::fclose(file);
}

void StartReport::Time(const std::string& key) const {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const unsigned long long ticks =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  Line(key, std::to_string(ticks));
}

void StartReport::HowStarted() const {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  char directory[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof directory, directory);
  Line("command line", GetCommandLineA());
  Line("startup flags", std::to_string(startup.dwFlags));
  Line("show window", std::to_string(startup.wShowWindow));
  Line("directory", directory);
}

}  // namespace quillan::launcher
