#include "library_search.h"

#include <windows.h>

namespace quillan {

void RestrictLibrarySearchToSystemDirectory() {
  // Windows 7 has SetDefaultDllDirectories only with its update KB2533623:
  // looked up rather than imported, so the programs still start without it.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set_default = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  // Without it, the current directory at least leaves the search.
  SetDllDirectoryA("");
}

}  // namespace quillan
