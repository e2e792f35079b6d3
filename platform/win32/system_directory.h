// The system directory as this process sees it, in the width the caller
// works in. A 32-bit program on 64-bit Windows is served SysWOW64 under that
// name, where the capture driver puts its 32-bit libraries. Empty when the
// system gives no answer.
#pragma once

#include <windows.h>

#include <string>

namespace quillan {
namespace system_directory_detail {

// A path longer than the room given comes back as the size it needs,
// terminator included: the call is made again with that much room.
template <class Char, class Query>
std::basic_string<Char> Read(Query query) {
  std::basic_string<Char> path(MAX_PATH, Char{});
  for (;;) {
    const UINT length = query(path.data(), static_cast<UINT>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length);
  }
}

}  // namespace system_directory_detail

inline std::string SystemDirectoryA() {
  return system_directory_detail::Read<char>(GetSystemDirectoryA);
}

inline std::wstring SystemDirectoryW() {
  return system_directory_detail::Read<wchar_t>(GetSystemDirectoryW);
}

}  // namespace quillan
