// One read from a live capture handle, with the frame handed to a function
// while its bytes are valid. On Linux the library's own single-frame read
// copies every frame out of the kernel's ring first; reading through a
// callback lets the decoder look at the frame where it lies.
#pragma once

#include "pcap_api.h"

namespace quillan {

using FrameTaker = void (*)(void* context, const pcap_pkthdr& header, const u_char* data);

// Reads at most one frame from the handle and, when there is one, calls
// take(context, header, data) before returning. Returns what pcap_next_ex
// would: 1 for a frame, 0 for none yet, negative on an error.
int ReadOneFrame(pcap_t* handle, FrameTaker take, void* context);

}  // namespace quillan
