// Drives the program's real dialogs under Wine: the dialog runs modally on
// the test's own thread while a driver thread finds its windows and works
// them with the messages that a user's clicks and keys produce.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace quillan::test {

// Runs `run` (which shows a modal dialog) on this thread and `drive` on a
// second one, which gets this thread's id. Whatever `drive` leaves open is
// cancelled afterwards, so a failing driver never leaves the test hanging.
INT_PTR RunDriven(const std::function<INT_PTR()>& run,
                  const std::function<void(DWORD uiThread)>& drive);

// The visible dialog or message box of `thread` with this caption; null
// after `timeoutMs`.
HWND WaitForWindow(DWORD thread, const std::string& caption, int timeoutMs = 10000);
// True once `window` is gone.
bool WaitGone(HWND window, int timeoutMs = 10000);
// True once `condition` holds.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000);

// A click on a button, handled before this returns.
void Click(HWND dialog, int id);
// A click whose handler may open a modal box: returns at once.
void PostClick(HWND dialog, int id);
// A key pressed on the dialog, as its message loop sees it.
void PressKey(HWND dialog, WORD key);
// The close box.
void CloseBox(HWND dialog);
// Characters typed into a control.
void Type(HWND dialog, int id, const std::string& text);

bool Checked(HWND dialog, int id);
bool Enabled(HWND dialog, int id);
std::string Text(HWND dialog, int id);
// The entries of a combo box, in the order it shows them.
std::vector<std::string> ComboEntries(HWND dialog, int id);
// The text of a message box.
std::string BoxText(HWND box);

}  // namespace quillan::test
