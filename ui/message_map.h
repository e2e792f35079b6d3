// A window's message map: a table that binds each message, command or control
// notification to one member handler. A class keeps its table as a static
// member and hands it to DispatchMessageMap from its OnWndMsg override; the
// first matching entry wins, and a message without an entry goes on to the
// base class.
//
//   const MessageMap<CMyDlg>::Entry CMyDlg::kMessageMap[] = {
//       MessageMap<CMyDlg>::Command(ID_THING, &CMyDlg::OnThing),
//       MessageMap<CMyDlg>::Notify(NM_RCLICK, 1000, &CMyDlg::OnListRClick),
//   };
//   bool CMyDlg::OnWndMsg(UINT m, WPARAM w, LPARAM l, LRESULT& r) {
//     return DispatchMessageMap(*this, kMessageMap, m, w, l, r) ||
//            CDialog::OnWndMsg(m, w, l, r);
//   }
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>

namespace quillan {

template <class T>
struct MessageMap {
  using CommandHandler = void (T::*)();
  using MessageHandler = LRESULT (T::*)(WPARAM, LPARAM);
  using NotifyHandler = void (T::*)(NMHDR*, LRESULT*);

  struct Entry {
    UINT message;  // WM_COMMAND, WM_NOTIFY or any other message
    UINT code;     // notification code (WM_COMMAND and WM_NOTIFY entries)
    UINT id;       // command or control id (WM_COMMAND and WM_NOTIFY entries)
    bool anyCommandCode;  // menu, accelerator and button click alike
    CommandHandler command;
    MessageHandler handler;
    NotifyHandler notify;
  };

  // A command from a menu, an accelerator or a button click (code 0 or 1).
  static constexpr Entry Command(UINT id, CommandHandler fn) {
    return {WM_COMMAND, 0, id, true, fn, nullptr, nullptr};
  }
  // One notification code of a control's WM_COMMAND (BN_CLICKED, CBN_...).
  static constexpr Entry Control(UINT code, UINT id, CommandHandler fn) {
    return {WM_COMMAND, code, id, false, fn, nullptr, nullptr};
  }
  // One notification code of a control's WM_NOTIFY. The result starts at 0.
  static constexpr Entry Notify(UINT code, UINT id, NotifyHandler fn) {
    return {WM_NOTIFY, code, id, false, nullptr, nullptr, fn};
  }
  // Any other message; the handler's return value is the message result.
  static constexpr Entry Message(UINT message, MessageHandler fn) {
    return {message, 0, 0, false, nullptr, fn, nullptr};
  }
};

// Calls the handler of the first entry that matches; false when none does.
template <class T, std::size_t N>
bool DispatchMessageMap(T& target, const typename MessageMap<T>::Entry (&map)[N],
                        UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  for (const auto& e : map) {
    if (e.message != message) continue;
    if (message == WM_COMMAND) {
      const UINT id = LOWORD(wParam);
      const UINT code = HIWORD(wParam);
      if (id != e.id) continue;
      if (e.anyCommandCode ? code > 1 : code != e.code) continue;
      (target.*e.command)();
      result = 0;
      return true;
    }
    if (message == WM_NOTIFY) {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if (header == nullptr || header->idFrom != e.id || header->code != e.code) continue;
      result = 0;
      (target.*e.notify)(header, &result);
      return true;
    }
    result = (target.*e.handler)(wParam, lParam);
    return true;
  }
  return false;
}

}  // namespace quillan
