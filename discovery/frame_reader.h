// One read from a live capture handle, with each frame handed to a function
// while its bytes are valid. On Linux the library's own single-frame read
// copies every frame out of the kernel's ring first; reading through a
// callback lets the decoder look at the frame where it lies. How many frames
// one read takes is the platform's: one on Linux, a batch on Windows, where
// every call into the capture library costs more than the frame's decoding.
#pragma once

#include "pcap_api.h"

namespace quillan {

using FrameTaker = void (*)(void* context, const pcap_pkthdr& header, const u_char* data);

// Reads what the handle has, up to the platform's batch, calling
// take(context, header, data) for each frame before returning. Returns the
// number of frames taken (0: none yet), negative on an error before the
// first frame.
int ReadFrames(pcap_t* handle, FrameTaker take, void* context);

// pcap_dispatch of up to `count` frames with a FrameTaker: the platforms'
// common way of reading.
inline int DispatchFrames(pcap_t* handle, int count, FrameTaker take, void* context) {
  struct Taking {
    FrameTaker take;
    void* context;
    static void Deliver(u_char* user, const pcap_pkthdr* header, const u_char* data) {
      const Taking* taking = reinterpret_cast<const Taking*>(user);
      taking->take(taking->context, *header, data);
    }
  } taking{take, context};
  return pcap_dispatch(handle, count, &Taking::Deliver, reinterpret_cast<u_char*>(&taking));
}

}  // namespace quillan
