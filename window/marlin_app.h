// The application object: runs the main window modally; when it ends, the
// program ends.
#pragma once

#include "message_map.h"
#include "win_app.h"

namespace quillan {

class CMarlinApp : public CWinApp {
 public:
  BOOL InitInstance() override;
  bool OnCmdMsg(WPARAM wParam, LPARAM lParam) override;

 private:
  static const MessageMap<CMarlinApp>::Entry kMessageMap[];
};

}  // namespace quillan
