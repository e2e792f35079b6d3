// The launcher's whole run: write the carried program out, install the capture
// driver when its libraries are missing, start the program. Returns the exit
// code.
#pragma once

#include "launcher_system.h"

namespace quillan::launcher {

// `ownPath` is argv[0], the path through which the launcher opens its own file
// (nullptr when there is none). It is used at its full length.
int RunLauncher(const char* ownPath, LauncherSystem& system);

}  // namespace quillan::launcher
