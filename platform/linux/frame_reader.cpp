#include "frame_reader.h"

namespace quillan {
namespace {

struct Taking {
  FrameTaker take;
  void* context;
};

void Deliver(u_char* user, const pcap_pkthdr* header, const u_char* data) {
  const Taking* taking = reinterpret_cast<const Taking*>(user);
  taking->take(taking->context, *header, data);
}

}  // namespace

int ReadOneFrame(pcap_t* handle, FrameTaker take, void* context) {
  Taking taking{take, context};
  const int n = pcap_dispatch(handle, 1, Deliver, reinterpret_cast<u_char*>(&taking));
  return n > 0 ? 1 : n;
}

}  // namespace quillan
