/*
 * Turns a module handle into a UTF-8 path line and appends it to the record file, giving up
 * silently when no usable file is named or it can't be opened.
 */
#include "load_record.h"

#include <string>

namespace quillan::test {

void RecordLoad(HMODULE self) {
  wchar_t module[MAX_PATH * 4] = L"";
  GetModuleFileNameW(self, module, sizeof module / sizeof module[0]);
  // One UTF-16 unit needs at most three UTF-8 bytes, hence three times the wide buffer.
  char path[MAX_PATH * 12] = "";
  WideCharToMultiByte(CP_UTF8, 0, module, -1, path, sizeof path, nullptr, nullptr);
  RecordLine(std::string("loaded ") + path);
}

void RecordLine(const std::string& text) {
  wchar_t record[MAX_PATH * 4] = L"";
  const DWORD named = GetEnvironmentVariableW(L"QUILLAN_TEST_LIBRARY_RECORD", record,
                                              sizeof record / sizeof record[0]);
  // A result at or above the buffer's length is the size needed, not a name.
  if (named == 0 || named >= sizeof record / sizeof record[0]) return;
  const std::string line = text + "\r\n";
  HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace quillan::test
