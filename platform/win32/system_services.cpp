/*
 * Answers time and directory questions through the C run time, with failure returned as false.
 */
#include <direct.h>

#include "platform.h"

namespace quillan {

bool LocalCalendarTime(std::time_t now, std::tm& out) {
  return localtime_s(&out, &now) == 0;
}

bool CurrentDirectory(char* out, std::size_t size) {
  if (_getcwd(out, static_cast<int>(size)) != nullptr) return true;
  // A size of zero leaves no room even for the terminator.
  if (size > 0) out[0] = '\0';
  return false;
}

char PathSeparator() { return '\\'; }

// The capture driver lists network interfaces only.
bool IsSystemInterface(const char* name) { return name != nullptr; }

}  // namespace quillan
