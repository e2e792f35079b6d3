#include "frame_reader.h"

#include "wpcap_library.h"

namespace quillan {
namespace {

// Frames taken in one read at most: enough that a burst costs few calls,
// few enough that the stop flag, read after every read, is seen within a
// fraction of a millisecond while frames flow.
constexpr int kBatchFrames = 64;

// An older library without pcap_dispatch: single reads until it has nothing.
int ReadOneByOne(pcap_t* handle, FrameTaker take, void* context) {
  int taken = 0;
  while (taken < kBatchFrames) {
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    const int result = pcap_next_ex(handle, &header, &data);
    if (result != 1) return taken > 0 ? taken : result;
    take(context, *header, data);
    ++taken;
  }
  return taken;
}

}  // namespace

int ReadFrames(pcap_t* handle, FrameTaker take, void* context) {
  if (!CaptureLibraryDispatches()) return ReadOneByOne(handle, take, context);
  return DispatchFrames(handle, kBatchFrames, take, context);
}

}  // namespace quillan
