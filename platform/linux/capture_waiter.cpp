#include "capture_waiter.h"

#include <poll.h>

namespace quillan {

struct CaptureWaiter::Impl {
  std::vector<pollfd> fds;
};

CaptureWaiter::CaptureWaiter(const std::vector<pcap_t*>& handles) : impl_(new Impl) {
  for (pcap_t* h : handles) {
    const int fd = pcap_get_selectable_fd(h);
    if (fd >= 0) impl_->fds.push_back({fd, POLLIN, 0});
  }
}

CaptureWaiter::~CaptureWaiter() { delete impl_; }

void CaptureWaiter::Wait(int timeoutMs) {
  if (impl_->fds.empty()) {
    poll(nullptr, 0, timeoutMs);
    return;
  }
  // An interrupted or failed poll just ends the wait early; the caller reads
  // every handle next anyway.
  poll(impl_->fds.data(), impl_->fds.size(), timeoutMs);
}

}  // namespace quillan
