// The launcher's whole run: write the carried program out, install the capture
// driver when its libraries are missing, start the program. Returns the exit
// code.
#pragma once

#include "launcher_system.h"

namespace quillan::launcher {

// The payloads come from the launcher's own module file; the command line is
// not used.
int RunLauncher(LauncherSystem& system);

}  // namespace quillan::launcher
