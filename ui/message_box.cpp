/*
 * Shows modal message boxes; a call blocks until the box closes and returns MessageBoxA's result,
 * 0 on failure.
 */
#include "message_box.h"

#include <string>

#include "win_app.h"

namespace quillan {

int ShowMessage(HWND owner, const char* text, const char* caption) {
  return MessageBoxA(owner, text, caption, MB_OK);
}

int ShowAppMessage(HWND owner, const char* text) {
  const std::string caption = ProgramName();
  return MessageBoxA(owner, text, caption.c_str(), MB_OK);
}

}  // namespace quillan
