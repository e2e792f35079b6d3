#include "frame_reader.h"

namespace quillan {

// Here the library's single-frame read hands out its own buffer without a
// copy, and it is the read that the window's tests under Wine exercise.
int ReadOneFrame(pcap_t* handle, FrameTaker take, void* context) {
  pcap_pkthdr* header = nullptr;
  const u_char* data = nullptr;
  const int result = pcap_next_ex(handle, &header, &data);
  if (result == 1) take(context, *header, data);
  return result;
}

}  // namespace quillan
