// What the Windows capture library offers beyond the functions that
// pcap_api.h declares for everyone: which of them the installed driver has,
// and the wait event of a handle. Known only here, in the platform's part.
#pragma once

#include "pcap_api.h"

namespace quillan {
// True when the library has every function of opening in steps.
bool CaptureLibraryOpensInSteps();
// True when the library has pcap_dispatch.
bool CaptureLibraryDispatches();
// The handle's wait event, or null when the library offers none.
void* CaptureEventOf(pcap_t* handle);
}  // namespace quillan
