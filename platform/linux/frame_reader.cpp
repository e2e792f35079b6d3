/*
 * Asks DispatchFrames for one frame per call and passes zero or negative results through.
 */
#include "frame_reader.h"

namespace quillan {

int ReadFrames(pcap_t* handle, FrameTaker take, void* context) {
  const int n = DispatchFrames(handle, 1, take, context);
  return n > 0 ? 1 : n;
}

}  // namespace quillan
