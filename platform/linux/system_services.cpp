/*
 * Answers time, directory and interface questions through the system's own calls.
 */
#include <net/if.h>
#include <unistd.h>

#include "platform.h"

namespace quillan {

bool LocalCalendarTime(std::time_t now, std::tm& out) {
  return localtime_r(&now, &out) != nullptr;
}

bool CurrentDirectory(char* out, std::size_t size) {
  if (getcwd(out, size) != nullptr) return true;
  // A failed getcwd leaves the contents undefined, so the caller gets an empty text.
  if (size > 0) out[0] = '\0';
  return false;
}

char PathSeparator() { return '/'; }

bool IsSystemInterface(const char* name) { return if_nametoindex(name) != 0; }

}  // namespace quillan
