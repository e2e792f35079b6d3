// STAND-IN BODIES, TO BE REPLACED BY THE CAPTURE TOOLS.
//
// The main window binds commands 32806 (filter settings), 32814 (adapter
// settings) and 32801 (open a capture file) to CMarlinDlg::OnFilterSettings,
// OnAdapterSettings and OnOpenRecord. Their real bodies belong to the capture
// tools: write them in your own files named tools/*_command.cpp (for example
// tools/filter_command.cpp, tools/adapter_command.cpp,
// tools/record_viewer_command.cpp) and delete this file in the same commit.
// window/CMakeLists.txt compiles every tools/*_command.cpp into the main
// window's library, and this file only while there is none; your dialogs'
// templates 136 and 137 go into resources/tools.rc.
#include "marlin_dlg.h"

namespace quillan {

void CMarlinDlg::OnFilterSettings() {}
void CMarlinDlg::OnAdapterSettings() {}
void CMarlinDlg::OnOpenRecord() {}

}  // namespace quillan
