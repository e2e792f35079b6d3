// The launcher: a windowed program with a conventional main, so it has no
// console; what it prints is seen only when its output is redirected. It takes
// nothing from its command line.
#include "library_search.h"
#include "run_launcher.h"
#include "win32_launcher_system.h"

int main(int, char**) {
  quillan::RestrictLibrarySearchToSystemDirectory();
  quillan::launcher::Win32LauncherSystem system;
  return quillan::launcher::RunLauncher(system);
}
