// The launcher: a windowed program with a conventional main, so it has no
// console; what it prints is seen only when its output is redirected.
#include "run_launcher.h"
#include "win32_launcher_system.h"

int main(int argc, char** argv) {
  quillan::launcher::Win32LauncherSystem system;
  return quillan::launcher::RunLauncher(argc > 0 ? argv[0] : nullptr, system);
}
